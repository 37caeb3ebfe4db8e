#pragma once
// What the test network's helper programs (lab_cable, lab_responder) share: stopping on SIGTERM
// or SIGINT without losing the signal, and setting a socket option with a readable error.
// Plain POSIX, no Qt.

#include <errno.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace labprocess {

// Set by a stop signal; the main loop ends when it sees it.
inline volatile sig_atomic_t g_stop = 0;

inline void onStopSignal(int) {
    g_stop = 1;
}

// Stop signals stay blocked except inside ppoll, so none is lost between check and wait.
// Returns the mask to hand ppoll: the one before, with the stop signals let through.
inline sigset_t blockStopSignals() {
    sigset_t stopSignals;
    sigset_t waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    return waitMask;
}

// setsockopt, saying on stderr which option (`what`) failed and why.
inline bool setOpt(int fd, int level, int name, const void *value, socklen_t len,
                   const char *what) {
    if (setsockopt(fd, level, name, value, len) == 0) {
        return true;
    }
    std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, what, std::strerror(errno));
    return false;
}

} // namespace labprocess
