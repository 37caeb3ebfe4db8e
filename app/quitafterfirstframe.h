#pragma once
// For the start-up benchmarks: installed on the application, ends the event loop one turn
// after the window's first expose, when its first frame is drawn, so that a start can be timed
// from outside as a whole process. Shared by zolping (ZOLPING_BENCH_FIRST_FRAME) and the bare
// window it is measured against; header only, so the yardstick links QtWidgets alone.

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>
#include <QWindow>

class QuitAfterFirstFrame : public QObject {
public:
    explicit QuitAfterFirstFrame(QWidget *window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Expose && !m_done && watched == m_window->windowHandle() &&
            m_window->windowHandle()->isExposed()) {
            m_done = true;
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                      Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget *m_window;
    bool m_done = false;
};
