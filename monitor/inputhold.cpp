#include "monitor/inputhold.h"

#include <QCoreApplication>
#include <QEvent>

InputHold::InputHold() {
    QCoreApplication::instance()->installEventFilter(this);
}

InputHold::~InputHold() {
    QCoreApplication::instance()->removeEventFilter(this);
}

bool InputHold::eventFilter(QObject *, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
        return true;
    case QEvent::ShortcutOverride: // taken, so that no shortcut is looked for
        event->accept();
        return true;
    case QEvent::Close:
        // The window manager's close button is refused; the program's own closing (a quit
        // signal, a tooltip going) goes on.
        if (!event->spontaneous())
            return false;
        event->ignore();
        return true;
    default:
        return false;
    }
}
