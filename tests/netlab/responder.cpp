// ICMP echo responder for the test network. It stands in for the kernel's own echo (switched
// off in the test host) so the ping engine can be fed delayed, duplicated and wrong replies.
// It answers ICMP and ICMPv6 echoes alike; for chosen IPv6 addresses it answers with an error
// instead, as a router would ("address unreachable", "packet too big").

#include "labprocess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t echoReplyType = 0;
constexpr std::uint8_t echoRequestType = 8;
constexpr std::uint8_t echo6ReplyType = ICMP6_ECHO_REPLY;
constexpr std::uint8_t echo6RequestType = ICMP6_ECHO_REQUEST;
constexpr std::size_t ip6HeaderSize = 40;
constexpr std::size_t icmpHeaderSize = 8;
constexpr int replyTtl = 64;
// A flood must not eat the test machine's memory; beyond this, requests are dropped.
constexpr std::size_t maxQueuedBytes = 64u << 20;
// Bound the work per wake-up so due replies are not starved by a flood of requests.
constexpr int maxReadsPerWake = 64;
// How long a bogus echo request we sent may take to come back to us (see Responder::loopedBack).
constexpr auto loopWindow = std::chrono::seconds(1);

using labprocess::g_stop;
using labprocess::setOpt;

struct Options {
    Clock::duration delay{};
    Clock::duration bogusLead{};
    bool duplicate = false;
    bool bogus = false;
    std::optional<in_addr> altSource;
    std::optional<in6_addr> altSource6;
    // IPv6 errors: echoes to these addresses get the error, sent from `router`.
    std::optional<in6_addr> router;
    std::vector<in6_addr> addressUnreachable;
    std::vector<in6_addr> tooBig;
    std::uint32_t tooBigMtu = 1280;
    std::string readyFile;
    bool quiet = false;
};

void usage() {
    std::fputs("usage: lab_responder [--delay MS] [--duplicate] [--bogus] [--bogus-lead MS]\n"
               "                     [--alt-source ADDR]... [--ready-file PATH] [--quiet]\n"
               "                     [--router ADDR6 [--address-unreachable ADDR6]...\n"
               "                      [--too-big ADDR6]... [--too-big-mtu N]]\n",
               stderr);
}

bool parseAddress6(const char *text, in6_addr &address) {
    return inet_pton(AF_INET6, text, &address) == 1;
}

std::optional<Options> parseArgs(int argc, char **argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--duplicate") {
            opt.duplicate = true;
        } else if (arg == "--bogus") {
            opt.bogus = true;
        } else if (arg == "--quiet") {
            opt.quiet = true;
        } else if ((arg == "--delay" || arg == "--bogus-lead") && hasValue) {
            const std::string_view v = argv[++i];
            double ms = 0;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), ms);
            // An hour is far beyond any test; the cap keeps the conversion below in range.
            if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(ms) || ms < 0 ||
                ms > 3600e3) {
                return std::nullopt;
            }
            (arg == "--delay" ? opt.delay : opt.bogusLead) =
                std::chrono::nanoseconds(std::llround(ms * 1e6));
        } else if (arg == "--alt-source" && hasValue) {
            // One of each family; the family is the address's own.
            in_addr a{};
            in6_addr a6{};
            if (inet_pton(AF_INET, argv[++i], &a) == 1) {
                opt.altSource = a;
            } else if (parseAddress6(argv[i], a6)) {
                opt.altSource6 = a6;
            } else {
                return std::nullopt;
            }
        } else if ((arg == "--router" || arg == "--address-unreachable" || arg == "--too-big") &&
                   hasValue) {
            in6_addr a6{};
            if (!parseAddress6(argv[++i], a6)) {
                return std::nullopt;
            }
            if (arg == "--router") {
                opt.router = a6;
            } else {
                (arg == "--too-big" ? opt.tooBig : opt.addressUnreachable).push_back(a6);
            }
        } else if (arg == "--too-big-mtu" && hasValue) {
            const std::string_view v = argv[++i];
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), opt.tooBigMtu);
            if (ec != std::errc() || end != v.data() + v.size()) {
                return std::nullopt;
            }
        } else if (arg == "--ready-file" && hasValue) {
            opt.readyFile = argv[++i];
            if (opt.readyFile.empty()) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
    if (!opt.router && (!opt.addressUnreachable.empty() || !opt.tooBig.empty())) {
        return std::nullopt;
    }
    return opt;
}

std::uint16_t get16(const Bytes &b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

void put16(Bytes &b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

// Internet checksum; a message carrying a correct checksum sums to 0.
std::uint16_t checksum(const std::uint8_t *p, std::size_t n) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        sum += static_cast<std::uint32_t>(p[i] << 8 | p[i + 1]);
    }
    if (n % 2 != 0) {
        sum += static_cast<std::uint32_t>(p[n - 1] << 8);
    }
    while (sum >> 16 != 0) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

void setChecksum(Bytes &icmp) {
    put16(icmp, 2, 0);
    put16(icmp, 2, checksum(icmp.data(), icmp.size()));
}

std::uint64_t fnv1a(const Bytes &b) {
    std::uint64_t h = 14695981039346656037ull;
    for (const std::uint8_t c : b) {
        h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

// Raw ICMP socket; `accept` is a bit mask of the ICMP types the kernel should hand us.
int openRawSocket(std::uint32_t accept) {
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        std::fprintf(stderr, "lab_responder: raw socket: %s\n", std::strerror(errno));
        return -1;
    }
    const icmp_filter filter{~accept};
    if (!setOpt(fd, IPPROTO_IP, IP_TTL, &replyTtl, sizeof replyTtl, "IP_TTL") ||
        !setOpt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter, "ICMP_FILTER")) {
        close(fd);
        return -1;
    }
    return fd;
}

// Raw ICMPv6 socket that hands us echo requests only, or nothing (`requests` false). The kernel
// fills in the checksum of what we send and drops what arrives with a wrong one.
int openRawSocket6(bool requests) {
    const int fd = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    if (fd < 0) {
        std::fprintf(stderr, "lab_responder: raw ICMPv6 socket: %s\n", std::strerror(errno));
        return -1;
    }
    icmp6_filter filter{};
    ICMP6_FILTER_SETBLOCKALL(&filter);
    if (requests) {
        ICMP6_FILTER_SETPASS(echo6RequestType, &filter);
    }
    const int one = 1;
    if (!setOpt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &replyTtl, sizeof replyTtl, "hop limit") ||
        !setOpt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter, "ICMP6_FILTER") ||
        !setOpt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &one, sizeof one, "IPV6_RECVPKTINFO")) {
        close(fd);
        return -1;
    }
    return fd;
}

// Who asked, and at which of our addresses: replies go back from there.
struct Endpoint {
    int family = AF_INET;
    sockaddr_in peer{};
    sockaddr_in6 peer6{};
    std::optional<in_addr> local;
    std::optional<in6_addr> local6;

    // The peer's address as bytes, either family, for telling requests apart.
    std::array<std::uint8_t, 16> peerBytes() const {
        std::array<std::uint8_t, 16> bytes{};
        if (family == AF_INET6) {
            std::memcpy(bytes.data(), &peer6.sin6_addr, 16);
        } else {
            std::memcpy(bytes.data(), &peer.sin_addr, 4);
        }
        return bytes;
    }
};

struct Request {
    Clock::time_point due;
    Endpoint to;
    Bytes reply;            // the correct reply, checksum set (IPv6: the kernel sets it)
    bool bogusOnly = false; // send only the wrong answers (they lead the real one)
};

bool sameAddress(const in6_addr &a, const in6_addr &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool listed(const std::vector<in6_addr> &list, const in6_addr &a) {
    return std::any_of(list.begin(), list.end(),
                       [&](const in6_addr &b) { return sameAddress(a, b); });
}

class Responder {
public:
    Responder(const Options &opt, int fd, int altFd, int fd6, int altFd6)
        : m_options(opt), m_fd(fd), m_altFd(altFd), m_fd6(fd6), m_altFd6(altFd6) {}

    int run(const sigset_t &waitMask) {
        while (g_stop == 0) {
            sendDue();
            timespec timeout{};
            timespec *tp = nullptr;
            if (!m_queue.empty()) {
                const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    m_queue.front().due - Clock::now());
                const auto ns = std::max<std::int64_t>(left.count(), 0);
                timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
                timeout.tv_nsec = static_cast<long>(ns % 1000000000);
                tp = &timeout;
            }
            pollfd pfd[2] = {{m_fd, POLLIN, 0}, {m_fd6, POLLIN, 0}};
            const int r = ppoll(pfd, 2, tp, &waitMask);
            if (r < 0 && errno != EINTR) {
                std::fprintf(stderr, "lab_responder: ppoll: %s\n", std::strerror(errno));
                return 1;
            }
            if (r > 0 && (pfd[0].revents & POLLIN) != 0) {
                readRequests(m_fd, AF_INET);
            }
            if (r > 0 && (pfd[1].revents & POLLIN) != 0) {
                readRequests(m_fd6, AF_INET6);
            }
        }
        return 0;
    }

private:
    void readRequests(int fd, int family) {
        for (int i = 0; i < maxReadsPerWake; ++i) {
            sockaddr_storage from{};
            iovec iov{m_buffer.data(), m_buffer.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in6_pktinfo))];
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT);
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && !m_options.quiet) {
                    std::fprintf(stderr, "lab_responder: recvmsg: %s\n", std::strerror(errno));
                }
                return;
            }
            const auto arrived = Clock::now();
            if ((msg.msg_flags & MSG_TRUNC) != 0 || from.ss_family != family) {
                continue;
            }
            Endpoint to;
            to.family = family;
            if (family == AF_INET) {
                std::memcpy(&to.peer, &from, sizeof to.peer);
            } else {
                std::memcpy(&to.peer6, &from, sizeof to.peer6);
            }
            for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO &&
                    c->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
                    in_pktinfo info{};
                    std::memcpy(&info, CMSG_DATA(c), sizeof info);
                    to.local = info.ipi_spec_dst;
                } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO &&
                           c->cmsg_len >= CMSG_LEN(sizeof(in6_pktinfo))) {
                    in6_pktinfo info{};
                    std::memcpy(&info, CMSG_DATA(c), sizeof info);
                    to.local6 = info.ipi6_addr;
                }
            }
            handlePacket(static_cast<std::size_t>(n), to, arrived);
        }
    }

    // The ICMP message of a received packet: behind the IPv4 header, or all of an ICMPv6
    // datagram (raw ICMPv6 sockets get no IP header). Empty when it is no echo request.
    std::span<const std::uint8_t> echoRequest(std::size_t n, int family) const {
        const std::uint8_t *p = m_buffer.data();
        if (family == AF_INET6) {
            if (n < icmpHeaderSize || p[0] != echo6RequestType || p[1] != 0) {
                return {};
            }
            return {p, n};
        }
        if (n < 20 || p[0] >> 4 != 4) {
            return {};
        }
        const std::size_t ihl = (p[0] & 0x0fu) * 4u;
        const std::size_t total = static_cast<std::size_t>(p[2] << 8 | p[3]);
        if (ihl < 20 || total < ihl + icmpHeaderSize || total > n) {
            return {};
        }
        const std::uint8_t *icmp = p + ihl;
        const std::size_t len = total - ihl; // trailing bytes past the IP length are padding
        if (icmp[0] != echoRequestType || icmp[1] != 0 || checksum(icmp, len) != 0) {
            return {};
        }
        return {icmp, len};
    }

    void handlePacket(std::size_t n, const Endpoint &from, Clock::time_point arrived) {
        const bool v6 = from.family == AF_INET6;
        const std::span<const std::uint8_t> request = echoRequest(n, from.family);
        if (request.empty()) {
            return;
        }
        Bytes reply(request.begin(), request.end());
        if (v6 && from.local6 && answerWithError(from, reply)) {
            return;
        }
        if (loopedBack(from, reply)) {
            return;
        }
        reply[0] = v6 ? echo6ReplyType : echoReplyType;
        setChecksum(reply);
        if (m_queuedBytes + reply.size() > maxQueuedBytes) {
            if (!m_options.quiet) {
                std::fputs("lab_responder: queue full, request dropped\n", stderr);
            }
            return;
        }
        // With a lead, the wrong answers go out that long before the real one, so a requester
        // that took one of them for the reply would show a shorter round trip.
        if (m_options.bogus && m_options.bogusLead > Clock::duration::zero()) {
            const auto lead = std::min(m_options.bogusLead, m_options.delay);
            enqueue(Request{arrived + m_options.delay - lead, from, reply, true});
        }
        enqueue(Request{arrived + m_options.delay, from, std::move(reply)});
    }

    // An echo to one of the addresses that get an error: the error goes back at once, from the
    // router's address, quoting the request behind the IPv6 header it came with.
    bool answerWithError(const Endpoint &from, const Bytes &request) {
        const bool tooBig = listed(m_options.tooBig, *from.local6);
        if (!tooBig && !listed(m_options.addressUnreachable, *from.local6)) {
            return false;
        }
        // An error may not make a packet beyond the minimum IPv6 MTU.
        const std::size_t quoted = std::min<std::size_t>(request.size(), 1280 - 48 - 40);
        Bytes error(icmpHeaderSize + ip6HeaderSize + quoted);
        error[0] = tooBig ? ICMP6_PACKET_TOO_BIG : ICMP6_DST_UNREACH;
        error[1] = tooBig ? 0 : ICMP6_DST_UNREACH_ADDR;
        if (tooBig) {
            put16(error, 4, m_options.tooBigMtu >> 16);
            put16(error, 6, m_options.tooBigMtu & 0xffffu);
        }
        std::uint8_t *ip = error.data() + icmpHeaderSize;
        ip[0] = 0x60;
        put16(error, icmpHeaderSize + 4, static_cast<unsigned>(request.size()));
        ip[6] = IPPROTO_ICMPV6;
        ip[7] = replyTtl;
        std::memcpy(ip + 8, &from.peer6.sin6_addr, 16);
        std::memcpy(ip + 24, &*from.local6, 16);
        std::copy_n(request.begin(), quoted, ip + ip6HeaderSize);
        Endpoint via = from;
        via.local6 = m_options.router;
        send(error, via);
        return true;
    }

    // Kept in due order; leads can put a new entry before older ones.
    void enqueue(Request r) {
        m_queuedBytes += r.reply.size();
        const auto at = std::upper_bound(m_queue.begin(), m_queue.end(), r.due,
                                         [](auto due, const Request &q) { return due < q.due; });
        m_queue.insert(at, std::move(r));
    }

    // The bogus echo request is byte for byte the request it answers. When the requester is
    // on this host it reaches our own socket; answering it would start an endless chain.
    bool loopedBack(const Endpoint &from, const Bytes &request) {
        const auto now = Clock::now();
        while (!m_sentRequests.empty() && m_sentRequests.front().expiry <= now) {
            m_sentRequests.pop_front();
        }
        const std::uint64_t h = fnv1a(request);
        for (auto it = m_sentRequests.begin(); it != m_sentRequests.end(); ++it) {
            if (it->to == from.peerBytes() && it->hash == h && it->size == request.size()) {
                m_sentRequests.erase(it);
                return true;
            }
        }
        return false;
    }

    void sendDue() {
        const auto now = Clock::now();
        while (!m_queue.empty() && m_queue.front().due <= now) {
            const Request r = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedBytes -= r.reply.size();
            const bool leadingBogus = m_options.bogusLead > Clock::duration::zero();
            if (m_options.bogus && (r.bogusOnly || !leadingBogus)) {
                sendBogus(r);
            }
            if (r.bogusOnly) {
                continue;
            }
            send(r.reply, r.to);
            if (m_options.duplicate) {
                send(r.reply, r.to);
            }
        }
    }

    void sendBogus(const Request &r) {
        const bool v6 = r.to.family == AF_INET6;
        const std::size_t data = r.reply.size() - icmpHeaderSize;
        Bytes b = r.reply;
        put16(b, 4, get16(b, 4) + 1u); // identifier + 1
        setChecksum(b);
        send(b, r.to);

        b = r.reply;
        put16(b, 6, get16(b, 6) - 1u); // sequence - 1
        setChecksum(b);
        send(b, r.to);

        // The kernel sets every ICMPv6 checksum we send: no wrong one to be had there.
        if (!v6) {
            b = r.reply;
            b[2] ^= 0x55;
            b[3] ^= 0x55;
            send(b, r.to);
        }

        // With no data there is nothing to flip or cut; these would be the correct reply.
        if (data > 0) {
            b = r.reply;
            b[icmpHeaderSize] ^= 0xff;
            setChecksum(b);
            send(b, r.to);

            b = r.reply;
            b.resize(icmpHeaderSize + data / 2);
            setChecksum(b);
            send(b, r.to);
        }

        b = r.reply;
        b[0] = v6 ? echo6RequestType : echoRequestType;
        setChecksum(b);
        m_sentRequests.push_back(
            SentRequest{Clock::now() + loopWindow, r.to.peerBytes(), fnv1a(b), b.size()});
        send(b, r.to);

        // From the address the request went to, this would be a correct reply, not a wrong one.
        if (v6) {
            if (m_altFd6 >= 0 &&
                !(r.to.local6 && sameAddress(*r.to.local6, *m_options.altSource6))) {
                Endpoint alt = r.to;
                alt.local6.reset();
                sendPacket(m_altFd6, r.reply, alt);
            }
        } else if (m_altFd >= 0 &&
                   !(r.to.local && r.to.local->s_addr == m_options.altSource->s_addr)) {
            Endpoint alt = r.to;
            alt.local.reset();
            sendPacket(m_altFd, r.reply, alt);
        }
    }

    void send(const Bytes &icmp, const Endpoint &to) {
        sendPacket(to.family == AF_INET6 ? m_fd6 : m_fd, icmp, to);
    }

    // Answers from the address the request was sent to, as the kernel's echo does (the host
    // may have several), unless `to` names none.
    void sendPacket(int fd, const Bytes &icmp, const Endpoint &to) {
        iovec iov{const_cast<std::uint8_t *>(icmp.data()), icmp.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in6_pktinfo))]{};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        cmsghdr *c = nullptr;
        if (to.local || to.local6) {
            msg.msg_control = control;
            msg.msg_controllen =
                to.local6 ? CMSG_SPACE(sizeof(in6_pktinfo)) : CMSG_SPACE(sizeof(in_pktinfo));
            c = CMSG_FIRSTHDR(&msg);
        }
        if (to.family == AF_INET6) {
            msg.msg_name = const_cast<sockaddr_in6 *>(&to.peer6);
            msg.msg_namelen = sizeof to.peer6;
            if (c != nullptr) {
                c->cmsg_level = IPPROTO_IPV6;
                c->cmsg_type = IPV6_PKTINFO;
                c->cmsg_len = CMSG_LEN(sizeof(in6_pktinfo));
                in6_pktinfo info{};
                info.ipi6_addr = *to.local6;
                std::memcpy(CMSG_DATA(c), &info, sizeof info);
            }
        } else {
            msg.msg_name = const_cast<sockaddr_in *>(&to.peer);
            msg.msg_namelen = sizeof to.peer;
            if (c != nullptr) {
                c->cmsg_level = IPPROTO_IP;
                c->cmsg_type = IP_PKTINFO;
                c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
                in_pktinfo info{};
                info.ipi_spec_dst = *to.local;
                std::memcpy(CMSG_DATA(c), &info, sizeof info);
            }
        }
        if (sendmsg(fd, &msg, MSG_DONTWAIT) < 0 && !m_options.quiet) {
            std::fprintf(stderr, "lab_responder: sendmsg: %s\n", std::strerror(errno));
        }
    }

    struct SentRequest {
        Clock::time_point expiry;
        std::array<std::uint8_t, 16> to;
        std::uint64_t hash;
        std::size_t size;
    };

    const Options &m_options;
    int m_fd;
    int m_altFd;
    int m_fd6;
    int m_altFd6;
    std::deque<Request> m_queue;
    std::size_t m_queuedBytes = 0;
    std::deque<SentRequest> m_sentRequests;
    std::vector<std::uint8_t> m_buffer = std::vector<std::uint8_t>(65536);
};

// A send-only socket bound to `address` (a sockaddr_in or sockaddr_in6).
template <typename Address> int bindAltSocket(int fd, const Address &address) {
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) < 0) {
        std::fprintf(stderr, "lab_responder: bind alt source: %s\n", std::strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int main(int argc, char **argv) {
    const std::optional<Options> opt = parseArgs(argc, argv);
    if (!opt) {
        usage();
        return 2;
    }

    // The kernel's default 50 us timer slack would blur sub-millisecond delays.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    const sigset_t waitMask = labprocess::blockStopSignals();

    const int one = 1;
    const int fd = openRawSocket(1u << echoRequestType);
    if (fd < 0 || !setOpt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one, "IP_PKTINFO")) {
        return 1;
    }
    int altFd = -1;
    if (opt->altSource) {
        // Only ever sends; requests to that address already reach the main socket.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr = *opt->altSource;
        if ((altFd = bindAltSocket(openRawSocket(0), addr)) < 0) {
            return 1;
        }
    }
    const int fd6 = openRawSocket6(true);
    if (fd6 < 0) {
        return 1;
    }
    int altFd6 = -1;
    if (opt->altSource6) {
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_addr = *opt->altSource6;
        if ((altFd6 = bindAltSocket(openRawSocket6(false), addr)) < 0) {
            return 1;
        }
    }

    if (!opt->readyFile.empty()) {
        const int rf = open(opt->readyFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (rf < 0) {
            std::fprintf(stderr, "lab_responder: %s: %s\n", opt->readyFile.c_str(),
                         std::strerror(errno));
            return 1;
        }
        close(rf);
    }

    Responder responder(*opt, fd, altFd, fd6, altFd6);
    return responder.run(waitMask);
}
