#include "app/quitsignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int caught[] = {SIGTERM, SIGINT, SIGHUP};

// The handler's end of the pipe; the event loop reads the other one.
int pipeEnds[2] = {-1, -1};

void onSignal(int signalNumber) {
    // Only what is safe in a signal handler: one byte down the pipe.
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent) {
    Q_ASSERT(pipeEnds[0] < 0);
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the signals keep their default: the program ends at once
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignal);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // A second signal finds the default again: when the orderly end hangs, it ends us.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signalNumber : caught) {
        // One ignored by whoever started us stays so: `nohup zolping` outlives its terminal.
        struct sigaction before {};
        if (::sigaction(signalNumber, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(signalNumber, &action, nullptr) == 0)
            m_caught.push_back(signalNumber);
    }
}

QuitSignals::~QuitSignals() {
    if (!m_notifier)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : m_caught)
        ::sigaction(signalNumber, &action, nullptr);
    delete m_notifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void QuitSignals::readSignal() {
    char byte = 0;
    while (::read(pipeEnds[0], &byte, 1) == 1)
        emit received(static_cast<unsigned char>(byte));
}
