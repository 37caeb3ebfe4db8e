#include "monitor/windowplacement.h"

#include <algorithm>
#include <optional>

namespace {

// One axis of a rectangle, in 64 bits: a stored place may hold any int, and its far edge more.
struct Span {
    qint64 start;
    qint64 length;
    qint64 end() const { return start + length; }
};

bool overlap(Span a, Span b) {
    return a.start < b.end() && b.start < a.end();
}

// How far apart two spans are: 0 where they overlap or touch.
qint64 gap(Span a, Span b) {
    return std::max<qint64>({0, b.start - a.end(), a.start - b.end()});
}

// The start that brings `a` inside `area`, moving it as little as possible; the area's start
// where `a` is too long to fit.
int clampInto(Span a, Span area) {
    return int(std::max(area.start, std::min(a.start, area.end() - a.length)));
}

} // namespace

QRect WindowPlacement::place(const QRect &stored, const QList<QRect> &screens) {
    // On screen a window is never smaller than a point, whatever size was stored.
    const Span x{stored.x(), std::max(1, stored.width())};
    const Span y{stored.y(), std::max(1, stored.height())};
    std::optional<QRect> nearest;
    double nearestDistance = 0;
    for (const QRect &area : screens) {
        if (area.isEmpty())
            continue;
        const Span areaX{area.x(), area.width()};
        const Span areaY{area.y(), area.height()};
        if (overlap(x, areaX) && overlap(y, areaY))
            return stored;
        const double dx = double(gap(x, areaX));
        const double dy = double(gap(y, areaY));
        const double distance = dx * dx + dy * dy;
        if (!nearest || distance < nearestDistance) {
            nearest = area;
            nearestDistance = distance;
        }
    }
    if (!nearest)
        return stored;
    const QPoint topLeft(clampInto(x, {nearest->x(), nearest->width()}),
                         clampInto(y, {nearest->y(), nearest->height()}));
    return QRect(topLeft, stored.size());
}
