#include "monitor/windowplace.h"

#include "store/store.h"

#include <QGuiApplication>
#include <QScopedValueRollback>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <exception>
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

// The frame is known once the window is shown; before that it counts as none.
QSize frameSize(const QWidget *window) {
    return window->frameGeometry().size() - window->geometry().size();
}

void resizeOuter(QWidget *window, QSize outer) {
    window->resize(outer - frameSize(window));
}

} // namespace

WindowPlace::WindowPlace(QWidget *window, const Store &store, QSize designedSize)
    : m_window(window), m_store(store), m_designedSize(designedSize) {}

void WindowPlace::applyDesigned() {
    resizeOuter(m_window, m_designedSize);
    if (const QScreen *screen = m_window->screen()) {
        const QRect area = screen->availableGeometry();
        m_window->move(area.center() -
                       QPoint(m_designedSize.width() / 2, m_designedSize.height() / 2));
    }
}

bool WindowPlace::isUserResize() const {
    return m_window->isVisible() && !m_restoring;
}

void WindowPlace::save() {
    const QRect outer = m_window->frameGeometry();
    try {
        m_store.SaveGeometry(outer.width(), outer.height(), outer.left(), outer.top());
        m_saveErrorShown = false;
    } catch (const std::exception &) {
        if (m_saveErrorShown)
            return;
        m_saveErrorShown = true;
        throw;
    }
}

void WindowPlace::restore() {
    QWidget *const window = m_window;
    const QSize frame = frameSize(window);
    // What was stored, over what the window has where a value could not be read.
    QRect stored = window->frameGeometry();
    GeometryTarget target;
    target.setWidth = [window, frame, &stored](int width) {
        stored.setWidth(width);
        window->resize(width - frame.width(), window->height());
    };
    target.setHeight = [window, frame, &stored](int height) {
        stored.setHeight(height);
        window->resize(window->width(), height - frame.height());
    };
    target.setTop = [window, &stored](int top) {
        stored.moveTop(top);
        window->move(window->x(), top);
    };
    target.setLeft = [window, &stored](int left) {
        stored.moveLeft(left);
        window->move(left, window->y());
    };

    std::exception_ptr failure;
    bool notAWholeNumber = false;
    {
        const QScopedValueRollback restoring(m_restoring, true);
        try {
            m_store.RestoreGeometry(target);
        } catch (const ConversionError &) {
            failure = std::current_exception();
            notAWholeNumber = true;
        } catch (...) {
            failure = std::current_exception();
        }
        // A place off every screen (its monitor unplugged since) would leave the window out of
        // reach at every activation: it comes onto the nearest screen. The store keeps the
        // place until the user moves the window.
        if (notAWholeNumber) // the window keeps its designed size, see below
            stored.setSize(m_designedSize);
        QList<QRect> screens;
        for (const QScreen *screen : QGuiApplication::screens())
            screens.append(screen->availableGeometry());
        const QRect placed = onScreen(stored, screens);
        if (placed.topLeft() != stored.topLeft())
            window->move(placed.topLeft());
    }
    if (!failure)
        return;
    if (notAWholeNumber)
        resizeOuter(window, m_designedSize);
    // The user hears of it once. The next save of the geometry replaces a bad value.
    if (m_restoreErrorShown)
        return;
    m_restoreErrorShown = true;
    std::rethrow_exception(failure);
}

QRect WindowPlace::onScreen(const QRect &stored, const QList<QRect> &screens) {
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
