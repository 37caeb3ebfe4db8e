#include "monitor/workaside.h"

#include "monitor/inputhold.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QScopeGuard>

#include <exception>
#include <thread>

void waitAside(const std::function<void()> &work) {
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    {
        // Joined whatever happens here: the work uses what the caller lent it.
        const auto joined = qScopeGuard([&worker] { worker.join(); });
        const InputHold hold; // the close button; input itself stays queued, see below
        // Input events stay in the window system's queue, in order, until the caller's loop
        // runs again. Quitting the program ends this loop early; the join still waits.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (failure)
        std::rethrow_exception(failure);
}
