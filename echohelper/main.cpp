// zolping-echo: the privileged echo helper. It holds the raw ICMP and ICMPv6 sockets, which
// need CAP_NET_RAW, so that Zol Ping itself never has to: the program starts it where ping
// sockets are not allowed and sends it one request per echo over a socket pair on descriptor
// 0 (ping/echohelperprotocol.h). The helper sends only echo requests, checks each request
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
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int control = 0;

std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

class Helper {
public:
    Helper(std::unique_ptr<echo::EchoSocket> v4, std::unique_ptr<echo::EchoSocket> v6, int error6)
        : m_v4(std::move(v4)), m_v6(std::move(v6)), m_error6(error6) {}

    echohelper::Answer answer(std::span<const std::uint8_t> message, bool truncated);

private:
    echohelper::Answer echo(const echohelper::Request &request, std::span<const std::uint8_t> data);

    std::unique_ptr<echo::EchoSocket> m_v4;
    std::unique_ptr<echo::EchoSocket> m_v6;
    int m_error6;
    RateLimit m_rateLimit;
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

echohelper::Answer Helper::answer(std::span<const std::uint8_t> message, bool truncated) {
    std::uint32_t tag = 0;
    if (message.size() >= 8)
        std::memcpy(&tag, message.data() + 4, sizeof tag);
    const echohelper::Refusal refusal =
        truncated ? echohelper::Refusal::TooLarge : echohelper::checkRequest(message);
    if (refusal == echohelper::Refusal::BadDestination)
        return refused(tag, refusal, ipstatus::badDestination);
    if (refusal != echohelper::Refusal::None)
        return refused(tag, refusal, ipstatus::invalidParameter);

    echohelper::Request request;
    std::memcpy(&request, message.data(), sizeof request);
    RateLimit::Destination destination{};
    destination[0] = request.family;
    std::copy(std::begin(request.address), std::end(request.address), destination.begin() + 1);
    if (!m_rateLimit.allow(destination, monotonicNs()))
        return refused(tag, echohelper::Refusal::RateLimited, ipstatus::noResources);
    return echo(request, message.subspan(sizeof request));
}

echohelper::Answer Helper::echo(const echohelper::Request &request,
                                std::span<const std::uint8_t> data) {
    echohelper::Answer answer{};
    answer.magic = echohelper::magic;
    answer.tag = request.tag;
    const bool v6 = request.family == static_cast<std::uint8_t>(echohelper::Family::Ipv6);
    echo::EchoSocket *socket = v6 ? m_v6.get() : m_v4.get();
    if (!socket) {
        // No ICMPv6 socket: this system has no IPv6, and IPv6 hosts are out of reach.
        answer.outcome = static_cast<std::uint8_t>(echohelper::Outcome::Failed);
        answer.status = m_error6 == EAFNOSUPPORT ? ipstatus::destNetUnreachable
                                                 : echo::statusFromErrno(m_error6);
        return answer;
    }
    std::uint32_t ipv4 = 0;
    std::memcpy(&ipv4, request.address, sizeof ipv4);
    const echo::Target target =
        v6 ? echo::Target(request.address, request.scopeId) : echo::Target(ipv4);
    const echo::EchoResult result =
        socket->sendEcho(target, data, request.ttl,
                         (request.flags & echohelper::flagDontFragment) != 0, request.timeoutMs);

    using echohelper::Outcome;
    const Outcome outcome = result.replied                               ? Outcome::Reply
                            : result.icmpType != 0                       ? Outcome::IcmpError
                            : result.status == ipstatus::requestTimedOut ? Outcome::TimedOut
                                                                         : Outcome::Failed;
    answer.outcome = static_cast<std::uint8_t>(outcome);
    answer.status = result.status;
    answer.ttl = result.ttl;
    answer.icmpType = result.icmpType;
    answer.icmpCode = result.icmpCode;
    answer.roundTripNs = static_cast<std::uint64_t>(result.roundTrip);
    if (v6)
        std::copy(result.from.ipv6.begin(), result.from.ipv6.end(), answer.from);
    else
        std::memcpy(answer.from, &result.from.ipv4, sizeof result.from.ipv4);
    answer.dataSize = result.replied ? static_cast<std::uint16_t>(data.size()) : 0;
    return answer;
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
    std::vector<std::uint8_t> buffer(echohelper::maxRequestSize);
    for (;;) {
        // MSG_TRUNC: the length of the whole request, so an over-long one is recognised.
        const ssize_t n = recv(control, buffer.data(), buffer.size(), MSG_TRUNC);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) // the program has closed its end (or gone)
            return 0;
        const bool truncated = static_cast<std::size_t>(n) > buffer.size();
        const std::size_t size = std::min(static_cast<std::size_t>(n), buffer.size());
        const echohelper::Answer answer = helper.answer({buffer.data(), size}, truncated);
        if (send(control, &answer, sizeof answer, MSG_NOSIGNAL) != sizeof answer)
            return 0;
    }
}
