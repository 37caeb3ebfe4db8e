/*
 * Runs the privileged echo helper as a child process holding one end of a SOCK_SEQPACKET socket
 * pair, and talks to it over the other end. start() waits for the helper's Hello. exchange() sends
 * one request and waits for the answer with the same tag; post() and takeAnswer() do the same
 * without blocking, for an event loop. Every blocking read goes through receiveWithin. Each client
 * owns its socket end and child pid, and its destructor closes the socket, kills the child and
 * reaps it.
 */
#include "ping/echohelperclient.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace echo {
namespace {

// Uses the monotonic clock so that deadlines do not move when the wall clock is changed; for
// example, 5 s and 250000000 ns gives 5250.
std::int64_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000;
}

std::string programFolder() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    const std::string program(buffer, static_cast<std::size_t>(n));
    // Cuts at the last slash, so "/usr/bin/zolping" gives "/usr/bin".
    return program.substr(0, program.rfind('/'));
}

} // namespace

std::string EchoHelperClient::path() {
    // An empty value counts as unset.
    if (const char *chosen = std::getenv("ZOLPING_ECHO_HELPER"); chosen && *chosen)
        return chosen;
    return programFolder() + "/../libexec/zolping/zolping-echo";
}

ssize_t receiveWithin(int socket, std::span<std::uint8_t> buffer, int timeoutMs) {
    // The deadline is fixed once, so retries after EINTR or an early wakeup do not stretch the
    // total wait.
    const std::int64_t deadline = monotonicMs() + timeoutMs;
    for (;;) {
        const std::int64_t left = deadline - monotonicMs();
        pollfd pfd{socket, POLLIN, 0};
        // A negative remainder is clamped to 0 because poll treats -1 as "wait forever".
        const int ready = poll(&pfd, 1, static_cast<int>(std::max<std::int64_t>(left, 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        if (ready == 0) {
            if (left > 0) // woken early; wait out the rest
                continue;
            errno = ETIMEDOUT;
            return -1;
        }
        // MSG_TRUNC makes recv return the packet's full length even when it is longer than the
        // buffer, so callers comparing against sizeof can spot an oversized message. With
        // MSG_DONTWAIT, data that has gone again gives EAGAIN and goes back to poll instead of
        // blocking.
        const ssize_t n = recv(socket, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return n;
    }
}

std::unique_ptr<EchoHelperClient> EchoHelperClient::spawn(int &error) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        error = errno;
        return nullptr;
    }
    const std::string file = path();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 copy on fd 0 does not carry the close-on-exec flag, so the helper gets its end as
    // stdin while both original ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    char *const argv[] = {const_cast<char *>(file.c_str()), nullptr};
    char *const noEnvironment[] = {nullptr};
    pid_t pid = -1;
    // posix_spawn returns its error number directly rather than through errno.
    error = posix_spawn(&pid, file.c_str(), &actions, nullptr, argv, noEnvironment);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's end in every case, so once the helper exits, a read on our end
    // returns 0.
    close(pair[1]);
    if (error != 0) {
        close(pair[0]);
        return nullptr;
    }
    return std::unique_ptr<EchoHelperClient>(new EchoHelperClient(pid, pair[0]));
}

int EchoHelperClient::helloError(ssize_t size, const echohelper::Hello &hello) {
    if (size != static_cast<ssize_t>(sizeof hello) || hello.magic != echohelper::magic)
        return EPROTO;
    // Only error4 is checked; error6 is ignored here. A 12-byte Hello with the right magic and
    // error4 of 0 gives 0, while 0 bytes (the helper ended) gives EPROTO.
    return hello.error4; // EPERM: the file has no CAP_NET_RAW
}

std::unique_ptr<EchoHelperClient> EchoHelperClient::start(int &error) {
    std::unique_ptr<EchoHelperClient> client = spawn(error);
    if (!client)
        return nullptr;
    echohelper::Hello hello{};
    const ssize_t n = receiveWithin(
        client->m_socket, {reinterpret_cast<std::uint8_t *>(&hello), sizeof hello}, helloTimeoutMs);
    if (n < 0 && errno == ETIMEDOUT) {
        error = ETIMEDOUT;
        return nullptr;
    }
    error = helloError(n, hello);
    if (error != 0)
        return nullptr;
    return client;
}

EchoHelperClient::~EchoHelperClient() {
    // Closing our end ends a waiting helper by itself; one busy with an echo, or hung, would
    // keep us waiting for it, and it has nothing to finish.
    close(m_socket);
    // waitpid is retried on EINTR so that the child is always reaped.
    kill(m_pid, SIGKILL);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool EchoHelperClient::exchange(echohelper::Request request, std::span<const std::uint8_t> data,
                                echohelper::Answer &answer) {
    // Tags increase for each client, so a late answer to an earlier request that timed out fails
    // the tag check.
    request.tag = m_nextTag++;
    std::vector<std::uint8_t> message(sizeof request + data.size());
    std::memcpy(message.data(), &request, sizeof request);
    if (!data.empty())
        std::memcpy(message.data() + sizeof request, data.data(), data.size());
    // MSG_NOSIGNAL makes a dead helper show up as a failed send instead of SIGPIPE.
    if (send(m_socket, message.data(), message.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(message.size()))
        return false;
    // For example, a time-out of 1000 waits 1500 ms, and 90000 waits 60500 ms.
    const int wait = static_cast<int>(
        std::min<std::uint32_t>(request.timeoutMs, echohelper::maxTimeoutMs) + answerSlackMs);
    const ssize_t n =
        receiveWithin(m_socket, {reinterpret_cast<std::uint8_t *>(&answer), sizeof answer}, wait);
    return n == static_cast<ssize_t>(sizeof answer) && answer.magic == echohelper::magic &&
           answer.tag == request.tag;
}

EchoHelperClient::Posted EchoHelperClient::post(echohelper::Request request,
                                                std::span<const std::uint8_t> data,
                                                std::uint32_t &tag) {
    // The tag is used up even when the send returns Busy or Failed.
    request.tag = tag = m_nextTag++;
    std::vector<std::uint8_t> message(sizeof request + data.size());
    std::memcpy(message.data(), &request, sizeof request);
    if (!data.empty())
        std::memcpy(message.data() + sizeof request, data.data(), data.size());
    for (;;) {
        if (send(m_socket, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
            static_cast<ssize_t>(message.size()))
            return Posted::Sent;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? Posted::Busy : Posted::Failed;
    }
}

int EchoHelperClient::takeAnswer(echohelper::Answer &answer) {
    for (;;) {
        // No tag check is done here; the caller matches tags. A closed peer (0 bytes) gives -1.
        const ssize_t n = recv(m_socket, &answer, sizeof answer, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        return n == static_cast<ssize_t>(sizeof answer) && answer.magic == echohelper::magic ? 1
                                                                                             : -1;
    }
}

} // namespace echo
