#pragma once
// The program's side of the privileged echo helper (echohelper/): starts it with an empty
// environment on one end of a socket pair, hands it one echo at a time and reads its answer.
// Plain POSIX, no Qt.

#include "ping/echohelperprotocol.h"

#include <memory>
#include <span>
#include <string>

#include <sys/types.h>

namespace echo {

class EchoHelperClient {
public:
    // The helper's file: $ZOLPING_ECHO_HELPER when set, else libexec/zolping/zolping-echo in
    // the folder above the program's own (/usr/bin/zolping: /usr/libexec/zolping/zolping-echo).
    static std::string path();

    // Starts the helper and waits for it to say it holds its sockets. Null on failure, with
    // `error`: ENOENT (no helper there), EACCES (not executable), EPERM (it lacks
    // CAP_NET_RAW), ETIMEDOUT (it did not speak in time), EPROTO (it ended or spoke nonsense).
    static std::unique_ptr<EchoHelperClient> start(int &error);
    // The same without waiting, for a caller that reads the helper's Hello from its event
    // loop (requests may be sent meanwhile: the helper reads them once it holds its sockets).
    // Null when the file cannot be started, with `error`.
    static std::unique_ptr<EchoHelperClient> spawn(int &error);
    // 0 when a received Hello of `size` bytes says the helper holds its sockets, else the
    // error start() would give.
    static int helloError(ssize_t size, const echohelper::Hello &hello);
    ~EchoHelperClient();
    EchoHelperClient(const EchoHelperClient &) = delete;
    EchoHelperClient &operator=(const EchoHelperClient &) = delete;

    // One echo: sends `request` (its tag is set here) with `data` behind it and waits for the
    // answer at most the request's time-out and a moment more. False when the helper failed
    // (ended, hung, answered nonsense): it is of no more use then.
    bool exchange(echohelper::Request request, std::span<const std::uint8_t> data,
                  echohelper::Answer &answer);

    // Several echoes in flight, for a caller that reads the answers from its event loop:
    // sends `request` without waiting and gives its tag; Busy when the helper has not taken
    // the earlier ones yet.
    enum class Posted { Sent, Busy, Failed };
    Posted post(echohelper::Request request, std::span<const std::uint8_t> data,
                std::uint32_t &tag);
    // One answer without waiting: 1 read, 0 none there yet, -1 the helper failed (ended,
    // or talks nonsense).
    int takeAnswer(echohelper::Answer &answer);

    pid_t pid() const { return m_pid; }
    int socket() const { return m_socket; } // our end, for tests that speak to it directly

    // How long past an echo's time-out an answer may take before the helper counts as hung.
    static constexpr int answerSlackMs = 500;
    // How long the helper may take to start and open its sockets.
    static constexpr int helloTimeoutMs = 3000;

private:
    EchoHelperClient(pid_t pid, int socket) : m_pid(pid), m_socket(socket) {}

    pid_t m_pid;
    int m_socket;
    std::uint32_t m_nextTag = 1;
};

// Waits up to `timeoutMs` for one message on `socket` and reads it into `buffer`. Its size, 0
// when the other end closed, -1 on time-out (errno ETIMEDOUT) or failure.
ssize_t receiveWithin(int socket, std::span<std::uint8_t> buffer, int timeoutMs);

} // namespace echo
