#include "monitor/windowplace.h"

#include "store/store.h"

#include <QGuiApplication>
#include <QRegion>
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

Span span(qint64 start, qint64 end) {
    return {start, end - start};
}

// How much of `a` lies in `b`.
qint64 overlapLength(Span a, Span b) {
    return std::max<qint64>(0, std::min(a.end(), b.end()) - std::max(a.start, b.start));
}

bool inside(Span a, Span b) {
    return b.start <= a.start && a.end() <= b.end();
}

// How far apart two spans are: 0 where they overlap or touch.
qint64 gap(Span a, Span b) {
    return std::max<qint64>({0, b.start - a.end(), a.start - b.end()});
}

// The start that brings `a` inside `area`, moving it as little as possible; `a` fits.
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
    }
    if (notAWholeNumber) {
        // The window keeps its designed size; that is saved at once over the bad value.
        stored.setSize(m_designedSize);
        resizeOuter(window, m_designedSize);
    }
    {
        // A place partly off the screens (another scale, a smaller desktop, a monitor
        // unplugged) would leave fields and buttons out of reach at every activation: the
        // window comes wholly onto a screen. The store keeps the place until the user moves
        // the window.
        const QScopedValueRollback restoring(m_restoring, true);
        QList<QRect> screens;
        for (const QScreen *screen : QGuiApplication::screens())
            screens.append(screen->availableGeometry());
        const QRect placed = onScreen(stored, screens);
        if (placed.size() != stored.size())
            resizeOuter(window, placed.size());
        if (placed.topLeft() != stored.topLeft())
            window->move(placed.topLeft());
    }
    if (!failure)
        return;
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
    QRegion desktop;
    Span desktopX{0, 0};
    Span desktopY{0, 0};
    std::optional<QRect> target;
    qint64 targetOverlap = 0;
    double targetDistance = 0;
    for (const QRect &area : screens) {
        if (area.isEmpty())
            continue;
        const Span areaX{area.x(), area.width()};
        const Span areaY{area.y(), area.height()};
        if (desktop.isEmpty()) {
            desktopX = areaX;
            desktopY = areaY;
        }
        desktopX =
            span(std::min(desktopX.start, areaX.start), std::max(desktopX.end(), areaX.end()));
        desktopY =
            span(std::min(desktopY.start, areaY.start), std::max(desktopY.end(), areaY.end()));
        desktop += area;
        // The area that shows most of the window takes it; where none shows any, the nearest.
        const qint64 shown = overlapLength(x, areaX) * overlapLength(y, areaY);
        const double dx = double(gap(x, areaX));
        const double dy = double(gap(y, areaY));
        const double distance = dx * dx + dy * dy;
        if (!target || shown > targetOverlap || (targetOverlap == 0 && distance < targetDistance)) {
            target = area;
            targetOverlap = shown;
            targetDistance = distance;
        }
    }
    if (!target)
        return stored;
    // Wholly on the desktop, over one screen or across several: exactly as stored. Only a
    // rectangle inside the desktop's bounds goes into QRegion's int arithmetic.
    if (inside(x, desktopX) && inside(y, desktopY) &&
        QRegion(QRect(stored.topLeft(), QSize(int(x.length), int(y.length))))
            .subtracted(desktop)
            .isEmpty())
        return stored;
    const Span areaX{target->x(), target->width()};
    const Span areaY{target->y(), target->height()};
    const QSize size(int(std::min<qint64>(stored.width(), areaX.length)),
                     int(std::min<qint64>(stored.height(), areaY.length)));
    const QPoint topLeft(clampInto({x.start, std::min(x.length, areaX.length)}, areaX),
                         clampInto({y.start, std::min(y.length, areaY.length)}, areaY));
    return QRect(topLeft, size);
}
