// zolping-echo: the privileged echo helper. It holds the raw ICMP and ICMPv6 sockets, which
// need CAP_NET_RAW, so that Zol Ping itself never has to: the program starts it where ping
// sockets are not allowed and sends it one request per echo over a socket pair on descriptor
// 0 (ping/echohelperprotocol.h), several in flight at once, each answered when its answer
// comes or its time-out passes. The helper sends only echo requests, checks each request
// before anything leaves, limits how many go out, and answers with nothing but what answers
// its own request. It reads no environment, locale or file, and ends when the program closes
// its end.

#include "echohelper/privileges.h"
#include "echohelper/ratelimit.h"
#include "ping/echohelperprotocol.h"
#include "ping/echosocket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int control = 0;

std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// One request sent and not yet answered.
struct Outstanding {
    std::uint32_t tag;
    bool v6;
    echo::Target target;
    echo::SentRequest sent;
    std::int64_t deadlineNs;        // monotonic
    std::vector<std::uint8_t> data; // a reply must bring it back whole
};

class Helper {
public:
    // Requests in flight at most: past that the helper reads no more requests until some are
    // answered, and the program's sends wait in the socket pair.
    static constexpr std::size_t maxOutstanding = 1024;

    Helper(std::unique_ptr<echo::EchoSocket> v4, std::unique_ptr<echo::EchoSocket> v6, int error6)
        : m_v4(std::move(v4)), m_v6(std::move(v6)), m_error6(error6) {}

    // Serves requests until the program closes its end.
    int run();

private:
    // Takes one request: answers at once (refused, failed) or sends its echo.
    bool take(std::span<const std::uint8_t> message, bool truncated);
    std::optional<echohelper::Answer> echo(const echohelper::Request &request,
                                           std::span<const std::uint8_t> data);
    bool readAnswers(echo::EchoSocket &socket, bool errorQueue);
    bool expire(std::int64_t nowNs);
    bool reply(const echohelper::Answer &answer);

    std::unique_ptr<echo::EchoSocket> m_v4;
    std::unique_ptr<echo::EchoSocket> m_v6;
    int m_error6;
    RateLimit m_rateLimit;
    // By family and sequence: each socket numbers its own requests.
    std::map<std::pair<bool, std::uint16_t>, Outstanding> m_outstanding;
};

echohelper::Answer refused(std::uint32_t tag, echohelper::Refusal why, std::uint32_t status) {
    echohelper::Answer answer{};
    answer.magic = echohelper::magic;
    answer.tag = tag;
    answer.outcome = static_cast<std::uint8_t>(echohelper::Outcome::Refused);
    answer.refusal = static_cast<std::uint8_t>(why);
    answer.status = status;
    return answer;
}

echohelper::Answer answerTo(std::uint32_t tag, echohelper::Outcome outcome, std::uint32_t status) {
    echohelper::Answer answer{};
    answer.magic = echohelper::magic;
    answer.tag = tag;
    answer.outcome = static_cast<std::uint8_t>(outcome);
    answer.status = status;
    return answer;
}

bool Helper::reply(const echohelper::Answer &answer) {
    return send(control, &answer, sizeof answer, MSG_NOSIGNAL) == sizeof answer;
}

bool Helper::take(std::span<const std::uint8_t> message, bool truncated) {
    std::uint32_t tag = 0;
    if (message.size() >= 8)
        std::memcpy(&tag, message.data() + 4, sizeof tag);
    const echohelper::Refusal refusal =
        truncated ? echohelper::Refusal::TooLarge : echohelper::checkRequest(message);
    if (refusal == echohelper::Refusal::BadDestination)
        return reply(refused(tag, refusal, ipstatus::badDestination));
    if (refusal != echohelper::Refusal::None)
        return reply(refused(tag, refusal, ipstatus::invalidParameter));

    echohelper::Request request;
    std::memcpy(&request, message.data(), sizeof request);
    RateLimit::Destination destination{};
    destination[0] = request.family;
    std::copy(std::begin(request.address), std::end(request.address), destination.begin() + 1);
    if (!m_rateLimit.allow(destination, monotonicNs()))
        return reply(refused(tag, echohelper::Refusal::RateLimited, ipstatus::noResources));
    const auto answer = echo(request, message.subspan(sizeof request));
    return !answer || reply(*answer);
}

std::optional<echohelper::Answer> Helper::echo(const echohelper::Request &request,
                                               std::span<const std::uint8_t> data) {
    using echohelper::Outcome;
    const bool v6 = request.family == static_cast<std::uint8_t>(echohelper::Family::Ipv6);
    echo::EchoSocket *socket = v6 ? m_v6.get() : m_v4.get();
    if (!socket) {
        // No ICMPv6 socket: this system has no IPv6, and IPv6 hosts are out of reach.
        return answerTo(request.tag, Outcome::Failed,
                        m_error6 == EAFNOSUPPORT ? ipstatus::destNetUnreachable
                                                 : echo::statusFromErrno(m_error6));
    }
    std::uint32_t ipv4 = 0;
    std::memcpy(&ipv4, request.address, sizeof ipv4);
    const echo::Target target =
        v6 ? echo::Target(request.address, request.scopeId) : echo::Target(ipv4);
    const echo::SentRequest sent = socket->sendRequest(
        target, data, request.ttl, (request.flags & echohelper::flagDontFragment) != 0);
    if (!sent.sent)
        return answerTo(request.tag, Outcome::Failed, sent.status);
    const std::int64_t deadline = sent.sentAt + std::int64_t{request.timeoutMs} * 1'000'000;
    // The sequence has come round while an old request still waits (up to a minute, with
    // thousands sent since): that one is over, its answer would be taken for the new one's.
    const auto key = std::make_pair(v6, sent.sequence);
    if (const auto old = m_outstanding.find(key); old != m_outstanding.end()) {
        if (!reply(answerTo(old->second.tag, Outcome::TimedOut, ipstatus::requestTimedOut)))
            return std::nullopt;
        m_outstanding.erase(old);
    }
    m_outstanding.emplace(key, Outstanding{request.tag, v6, target, sent, deadline,
                                           std::vector<std::uint8_t>(data.begin(), data.end())});
    return std::nullopt;
}

// Answers what the socket has for requests in flight; false when the program is gone.
bool Helper::readAnswers(echo::EchoSocket &socket, bool errorQueue) {
    using echohelper::Outcome;
    const bool v6 = socket.isIpv6();
    for (int i = 0; i < 1024; ++i) {
        echo::SocketAnswer got;
        const auto read = socket.readAnswer(errorQueue, got);
        if (read == echo::EchoSocket::Read::Empty)
            break;
        if (read != echo::EchoSocket::Read::Answer)
            continue;
        const auto it = m_outstanding.find({v6, got.sequence});
        if (it == m_outstanding.end() || !it->second.target.is(got.about))
            continue;
        const Outstanding &request = it->second;
        if (got.replied && !std::ranges::equal(got.data, request.data))
            continue;
        echohelper::Answer answer = answerTo(request.tag,
                                             got.replied         ? Outcome::Reply
                                             : got.icmpType != 0 ? Outcome::IcmpError
                                                                 : Outcome::Failed,
                                             got.status);
        answer.ttl = got.ttl;
        answer.icmpType = got.icmpType;
        answer.icmpCode = got.icmpCode;
        answer.roundTripNs = static_cast<std::uint64_t>(got.roundTrip(request.sent, monotonicNs()));
        if (v6)
            std::copy(got.from.ipv6.begin(), got.from.ipv6.end(), answer.from);
        else
            std::memcpy(answer.from, &got.from.ipv4, sizeof got.from.ipv4);
        answer.dataSize = got.replied ? static_cast<std::uint16_t>(request.data.size()) : 0;
        m_outstanding.erase(it);
        if (!reply(answer))
            return false;
    }
    return true;
}

bool Helper::expire(std::int64_t nowNs) {
    for (auto it = m_outstanding.begin(); it != m_outstanding.end();) {
        if (it->second.deadlineNs > nowNs) {
            ++it;
            continue;
        }
        if (!reply(
                answerTo(it->second.tag, echohelper::Outcome::TimedOut, ipstatus::requestTimedOut)))
            return false;
        it = m_outstanding.erase(it);
    }
    return true;
}

int Helper::run() {
    std::vector<std::uint8_t> buffer(echohelper::maxRequestSize);
    for (;;) {
        std::int64_t nextDeadline = -1;
        for (const auto &[key, request] : m_outstanding) {
            if (nextDeadline < 0 || request.deadlineNs < nextDeadline)
                nextDeadline = request.deadlineNs;
        }
        pollfd fds[3] = {
            {control, static_cast<short>(m_outstanding.size() < maxOutstanding ? POLLIN : 0), 0},
            {m_v4->descriptor(), POLLIN, 0},
            {m_v6 ? m_v6->descriptor() : -1, POLLIN, 0},
        };
        timespec wait{};
        const timespec *timeout = nullptr;
        if (nextDeadline >= 0) {
            const std::int64_t left = std::max<std::int64_t>(nextDeadline - monotonicNs(), 0);
            wait = {static_cast<time_t>(left / 1'000'000'000),
                    static_cast<long>(left % 1'000'000'000)};
            timeout = &wait;
        }
        if (ppoll(fds, 3, timeout, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        // Answers first, then time-outs: what is queued by a request's deadline counts, so even
        // a time-out of 0 takes a reply that was already there.
        for (int i : {1, 2}) {
            echo::EchoSocket *socket = i == 1 ? m_v4.get() : m_v6.get();
            if (!socket)
                continue;
            if ((fds[i].revents & POLLERR) && !readAnswers(*socket, true))
                return 0;
            if ((fds[i].revents & POLLIN) && !readAnswers(*socket, false))
                return 0;
        }
        if (!expire(monotonicNs()))
            return 0;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            // MSG_TRUNC: the length of the whole request, so an over-long one is recognised.
            const ssize_t n = recv(control, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) // the program has closed its end (or gone)
                return 0;
            const bool truncated = static_cast<std::size_t>(n) > buffer.size();
            const std::size_t size = std::min(static_cast<std::size_t>(n), buffer.size());
            if (!take({buffer.data(), size}, truncated))
                return 0;
        }
    }
}

} // namespace

int main() {
    // Descriptor 0 is our end of the socket pair; nothing else of the program's is ours.
    close_range(3, ~0U, 0);
    if (!privileges::keepOnlyRawSockets())
        return 1;

    echohelper::Hello hello{echohelper::magic, 0, 0};
    auto v4 = echo::EchoSocket::open(AF_INET, echo::EchoSocket::Kind::Raw, hello.error4);
    auto v6 = echo::EchoSocket::open(AF_INET6, echo::EchoSocket::Kind::Raw, hello.error6);
    if (!privileges::dropAll())
        return 1;
    if (send(control, &hello, sizeof hello, MSG_NOSIGNAL) != sizeof hello || !v4)
        return 1;

    Helper helper(std::move(v4), std::move(v6), hello.error6);
    return helper.run();
}
