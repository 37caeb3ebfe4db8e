// One echo at a time on an ICMP or ICMPv6 socket.

#include "ping/echosocket.h"

#include "ping/icmppacket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <linux/errqueue.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

namespace echo {
namespace {

Nanoseconds now(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return Nanoseconds{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

timespec toTimespec(Nanoseconds ns) {
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// Raw sockets see every echo reply on the host, other programs' included, and tell ours by
// identifier and sequence. Both come from the kernel's random source: identifiers made from
// the pid clash between copies whose pids agree in 16 bits or that run in pid namespaces of
// their own, and sequences that all start at 1 make such a clash a clash of whole requests.
// (Ping sockets get a unique identifier from the kernel; a random start costs them nothing.)
std::uint32_t randomBits() {
    std::uint32_t bits = 0;
    if (getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
        bits = static_cast<std::uint32_t>(now(CLOCK_MONOTONIC)); // a kernel older than 3.17
    return bits;
}

// A socket filter for a raw ICMP socket: echo replies with our identifier, and the errors
// that can end an echo; everything else is dropped before it is queued.
void installIdentifierFilter(int fd, std::uint16_t identifier) {
    sock_filter code[] = {
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0), // X := IP header length
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),  // A := ICMP type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, 2),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4), // A := identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 4, 5),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_DEST_UNREACH, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_SOURCE_QUENCH, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_TIME_EXCEEDED, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_PARAMETERPROB, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF), // keep the whole packet
        BPF_STMT(BPF_RET | BPF_K, 0),          // drop it
    };
    sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

// The same for a raw ICMPv6 socket, which gets the message without the IP header; ICMP6_FILTER
// has already let only replies and errors through.
void installIdentifierFilter6(int fd, std::uint16_t identifier) {
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 0), // A := ICMPv6 type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP6_ECHO_REPLY, 0, 2),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 4), // A := identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF), // keep (an error, or our reply)
        BPF_STMT(BPF_RET | BPF_K, 0),          // drop
    };
    sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

} // namespace

std::uint32_t statusFromErrno(int error) {
    switch (error) {
    case ENETUNREACH:
        return ipstatus::destNetUnreachable;
    case EHOSTUNREACH:
    case EHOSTDOWN:
        return ipstatus::destHostUnreachable;
    case EMSGSIZE:
        return ipstatus::packetTooBig;
    case EACCES: // a broadcast address
    case EINVAL:
        return ipstatus::badDestination;
    case ENOBUFS:
    case ENOMEM:
        return ipstatus::noResources;
    default:
        return ipstatus::generalFailure;
    }
}

Target::Target(std::uint32_t destination) {
    auto &to = reinterpret_cast<sockaddr_in &>(address);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    length = sizeof to;
}

Target::Target(const std::uint8_t (&address6)[16], std::uint32_t scopeId) {
    auto &to = reinterpret_cast<sockaddr_in6 &>(address);
    to.sin6_family = AF_INET6;
    std::memcpy(&to.sin6_addr, address6, sizeof to.sin6_addr);
    to.sin6_scope_id = scopeId;
    length = sizeof to;
}

std::uint32_t Target::ipv4() const {
    return reinterpret_cast<const sockaddr_in &>(address).sin_addr.s_addr;
}

const std::uint8_t *Target::ipv6() const {
    return reinterpret_cast<const sockaddr_in6 &>(address).sin6_addr.s6_addr;
}

bool Target::is(const sockaddr_storage &peer) const {
    if (peer.ss_family != family())
        return false;
    if (family() == AF_INET)
        return reinterpret_cast<const sockaddr_in &>(peer).sin_addr.s_addr == ipv4();
    return std::memcmp(reinterpret_cast<const sockaddr_in6 &>(peer).sin6_addr.s6_addr, ipv6(),
                       16) == 0;
}

Sender Sender::of(const sockaddr_storage &peer) {
    Sender sender;
    if (peer.ss_family == AF_INET)
        sender.ipv4 = reinterpret_cast<const sockaddr_in &>(peer).sin_addr.s_addr;
    else if (peer.ss_family == AF_INET6)
        std::memcpy(sender.ipv6.data(),
                    reinterpret_cast<const sockaddr_in6 &>(peer).sin6_addr.s6_addr, 16);
    return sender;
}

struct EchoSocket::Received {
    sockaddr_storage peer{};
    iovec iov{};
    msghdr msg{};
    alignas(cmsghdr) char control[512];
};

EchoSocket::EchoSocket(int fd, int family, bool raw, std::uint16_t identifier,
                       std::uint16_t sequence)
    : m_fd(fd), m_v6(family == AF_INET6), m_raw(raw), m_identifier(identifier),
      m_sequence(sequence), m_buffer(65536) {}

EchoSocket::~EchoSocket() {
    close(m_fd);
}

std::unique_ptr<EchoSocket> EchoSocket::open(int family, Kind kind, int &error) {
    const std::uint32_t random = randomBits();
    const bool v6 = family == AF_INET6;
    const bool raw = kind == Kind::Raw;
    const int type = raw ? SOCK_RAW : SOCK_DGRAM;
    const int protocol = v6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
    const int fd = socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        // Ping socket: EACCES when our group is outside net.ipv4.ping_group_range, EPERM when
        // a security module refuses it, EAFNOSUPPORT or EPROTONOSUPPORT from a kernel built
        // without ping sockets (or, for ICMPv6, without IPv6). Raw socket: EPERM without
        // CAP_NET_RAW.
        error = errno;
        return nullptr;
    }
    std::uint16_t identifier = static_cast<std::uint16_t>(random);
    if (!raw) {
        // The kernel owns a ping socket's identifier; binding to port 0 makes it pick one,
        // and getsockname tells us which, so replies can be checked against it. The port sits
        // at the same place in both families' addresses.
        sockaddr_storage local{};
        local.ss_family = static_cast<sa_family_t>(family);
        socklen_t length = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (bind(fd, reinterpret_cast<sockaddr *>(&local), length) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
            error = errno;
            close(fd);
            return nullptr;
        }
        identifier = ntohs(reinterpret_cast<const sockaddr_in &>(local).sin_port);
    }
    if (raw && v6) {
        // Replies and the errors that end an echo; the kernel checks their checksums.
        icmp6_filter filter{};
        ICMP6_FILTER_SETBLOCKALL(&filter);
        for (const int type : {ICMP6_ECHO_REPLY, ICMP6_DST_UNREACH, ICMP6_PACKET_TOO_BIG,
                               ICMP6_TIME_EXCEEDED, ICMP6_PARAM_PROB})
            ICMP6_FILTER_SETPASS(type, &filter);
        setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
        installIdentifierFilter6(fd, identifier);
    } else if (raw) {
        // Let through only what can answer an echo: replies and the errors that end one.
        icmp_filter filter{};
        filter.data =
            ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_SOURCE_QUENCH) |
              (1u << ICMP_TIME_EXCEEDED) | (1u << ICMP_PARAMETERPROB));
        setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
        // Another program's flood of pings would otherwise fill our receive queue and push our
        // own reply out of it: the kernel drops echo replies that carry another identifier.
        installIdentifierFilter(fd, identifier);
    }
    const int on = 1;
    const int level = v6 ? SOL_IPV6 : SOL_IP;
    // ICMP errors about our requests come back through the error queue.
    setsockopt(fd, level, v6 ? IPV6_RECVERR : IP_RECVERR, &on, sizeof on);
    // The replying packet's TTL (hop limit) goes into the reply record (raw IPv4 sockets read
    // it off the header).
    setsockopt(fd, level, v6 ? IPV6_RECVHOPLIMIT : IP_RECVTTL, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    return std::unique_ptr<EchoSocket>(
        new EchoSocket(fd, family, raw, identifier, static_cast<std::uint16_t>(random >> 16)));
}

// Whatever is queued now is left over from earlier echoes or is someone else's; dropping it
// keeps the wait for the next reply short. The bound keeps a flood from holding us here.
// Stale entries of the error queue are left: readError skips them by sequence, and reading
// that queue on every echo would cost a system call for nothing.
void EchoSocket::drain() {
    for (int i = 0; i < 256; ++i) {
        // A failed read may only have cleared a pending socket error; EAGAIN means empty.
        if (recv(m_fd, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT) < 0 &&
            (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
    }
}

void EchoSocket::setTtl(int ttl) {
    if (ttl == m_ttl)
        return;
    if (m_v6 ? setsockopt(m_fd, SOL_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl) == 0
             : setsockopt(m_fd, SOL_IP, IP_TTL, &ttl, sizeof ttl) == 0)
        m_ttl = ttl;
}

// Linux sets "don't fragment" on ICMP and fails a large echo on a narrow path at its first
// try (11009); the service we stand in for sends without it unless the options ask for it.
// With it, path-MTU discovery stays strict: the kernel must not fragment a learned-too-large
// request itself, so it keeps failing with 11009 as the caller asked.
// IPv6 routers never fragment: without the flag the kernel fragments to the path MTU it has
// learned (its default), with it a request beyond that MTU fails here with 11009.
void EchoSocket::setDontFragment(bool dontFragment) {
    const int discovery = m_v6 ? (dontFragment ? IPV6_PMTUDISC_DO : IPV6_PMTUDISC_WANT)
                               : (dontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT);
    if (discovery == m_pmtuDiscovery)
        return;
    if (m_v6 ? setsockopt(m_fd, SOL_IPV6, IPV6_MTU_DISCOVER, &discovery, sizeof discovery) == 0
             : setsockopt(m_fd, SOL_IP, IP_MTU_DISCOVER, &discovery, sizeof discovery) == 0)
        m_pmtuDiscovery = discovery;
}

ssize_t EchoSocket::receive(int flags, Received &r) {
    r.iov = {m_buffer.data(), m_buffer.size()};
    r.msg = {};
    r.msg.msg_name = &r.peer;
    r.msg.msg_namelen = sizeof r.peer;
    r.msg.msg_iov = &r.iov;
    r.msg.msg_iovlen = 1;
    r.msg.msg_control = r.control;
    r.msg.msg_controllen = sizeof r.control;
    return recvmsg(m_fd, &r.msg, flags);
}

namespace {

sockaddr_storage addressOf4(std::uint32_t address) {
    sockaddr_storage storage{};
    auto &in = reinterpret_cast<sockaddr_in &>(storage);
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = address;
    return storage;
}

sockaddr_storage addressOf6(const std::array<std::uint8_t, 16> &address) {
    sockaddr_storage storage{};
    auto &in6 = reinterpret_cast<sockaddr_in6 &>(storage);
    in6.sin6_family = AF_INET6;
    std::memcpy(in6.sin6_addr.s6_addr, address.data(), 16);
    return storage;
}

} // namespace

Nanoseconds SocketAnswer::roundTrip(const SentRequest &request, Nanoseconds readAt) const {
    const Nanoseconds rtt = readAt - request.sentAt;
    const Nanoseconds kernelRtt = kernelTime - request.sentAtWall;
    if (kernelTime >= 0 && kernelRtt >= 0 && kernelRtt <= rtt)
        return kernelRtt;
    return std::max<Nanoseconds>(rtt, 0);
}

// A message of the normal queue: an echo reply with our identifier, or (raw sockets only) an
// ICMP error quoting one of our requests.
EchoSocket::Read EchoSocket::decode(const Received &received, ssize_t n, SocketAnswer &answer) {
    msghdr msg = received.msg;
    int ttl = -1;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec ts;
            std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
            answer.kernelTime = Nanoseconds{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
        } else if ((c->cmsg_level == SOL_IP && c->cmsg_type == IP_TTL) ||
                   (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_HOPLIMIT)) {
            std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
        }
    }

    // Raw IPv4 sockets get the IP header; the others get the message alone, its sender in the
    // peer address and its TTL (hop limit) in the ancillary data.
    const std::span<const std::uint8_t> packet(m_buffer.data(), static_cast<std::size_t>(n));
    const bool withIpHeader = m_raw && !m_v6;
    icmp::Message m = m_v6           ? icmp::parseIcmp6(packet)
                      : withIpHeader ? icmp::parseIpPacket(packet)
                                     : icmp::parseIcmp(packet);
    answer.from = Sender::of(received.peer);
    answer.about = received.peer;
    if (withIpHeader) {
        answer.from = Sender{m.source, {}};
        answer.about = addressOf4(m.source);
    } else {
        m.ttl = static_cast<std::uint8_t>(std::clamp(ttl, 0, 255));
    }
    if (m.kind == icmp::Message::Kind::EchoReply) {
        if (!m.checksumOk || m.identifier != m_identifier)
            return Read::Skipped;
        answer.replied = true;
        answer.status = ipstatus::success;
        answer.sequence = m.sequence;
        answer.ttl = m.ttl;
        answer.data = m.data;
        return Read::Answer;
    }
    // Only raw sockets see errors here; ping sockets get them in the error queue.
    if (m.kind != icmp::Message::Kind::Error || m.identifier != m_identifier)
        return Read::Skipped;
    answer.sequence = m.sequence;
    answer.about = m_v6 ? addressOf6(m.quotedDestination6) : addressOf4(m.quotedDestination);
    answer.status = m_v6 ? icmp::statusFromIcmp6Error(m.type, m.code)
                         : icmp::statusFromIcmpError(m.type, m.code);
    answer.icmpType = m.type;
    answer.icmpCode = m.code;
    return Read::Answer;
}

// An entry of the error queue: an ICMP error (or a local failure) about one of our requests,
// whose start the kernel hands back; the peer address says where it was going.
EchoSocket::Read EchoSocket::decodeError(const Received &received, ssize_t n,
                                         SocketAnswer &answer) {
    msghdr msg = received.msg;
    const sock_extended_err *error = nullptr;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if ((c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) ||
            (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR)) {
            error = reinterpret_cast<const sock_extended_err *>(CMSG_DATA(c));
        } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec ts;
            std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
            answer.kernelTime = Nanoseconds{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
        }
    }
    if (!error)
        return Read::Skipped;

    const std::span<const std::uint8_t> quote(m_buffer.data(), static_cast<std::size_t>(n));
    const auto quoted = m_v6 ? icmp::parseQuotedRequest6(quote) : icmp::parseQuotedRequest(quote);
    if (quoted.kind != icmp::Message::Kind::Error || (m_raw && quoted.identifier != m_identifier))
        return Read::Skipped;

    // The kernel queues a redirect about our request too; it is advice, and the reply it
    // speaks of is still on its way.
    const bool icmp4 = error->ee_origin == SO_EE_ORIGIN_ICMP;
    const bool icmp6 = error->ee_origin == SO_EE_ORIGIN_ICMP6;
    if ((icmp4 && !icmp::isError(error->ee_type)) || (icmp6 && !icmp::isError6(error->ee_type)))
        return Read::Skipped;

    answer.sequence = quoted.sequence;
    answer.about = received.peer;
    if (icmp4 || icmp6) {
        answer.icmpType = error->ee_type;
        answer.icmpCode = error->ee_code;
    }
    if (icmp4) {
        answer.status = icmp::statusFromIcmpError(error->ee_type, error->ee_code);
    } else if (icmp6) {
        answer.status = icmp::statusFromIcmp6Error(error->ee_type, error->ee_code);
    } else {
        answer.status = statusFromErrno(static_cast<int>(error->ee_errno));
    }
    // The offender's address follows the error, in the socket's own family.
    sockaddr_storage offender{};
    std::memcpy(&offender, SO_EE_OFFENDER(error),
                m_v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
    answer.from = Sender::of(offender);
    return Read::Answer;
}

EchoSocket::Read EchoSocket::readAnswer(bool errorQueue, SocketAnswer &answer) {
    Received received;
    answer = {};
    const ssize_t n = receive(MSG_DONTWAIT | (errorQueue ? MSG_ERRQUEUE : 0), received);
    if (n < 0) {
        if (errno == EINTR)
            return Read::Skipped;
        if (errorQueue) {
            // Clear a socket error that came without a queue entry, or poll reports it forever.
            int pending = 0;
            socklen_t length = sizeof pending;
            getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &pending, &length);
            return Read::Empty;
        }
        // EAGAIN: read out. Anything else is a pending socket error of an earlier echo, which
        // this read has cleared; the error queue tells about it.
        return errno == EAGAIN || errno == EWOULDBLOCK ? Read::Empty : Read::Skipped;
    }
    return errorQueue ? decodeError(received, n, answer) : decode(received, n, answer);
}

EchoSocket::Outcome EchoSocket::readOne(const Target &to, std::span<const std::uint8_t> payload) {
    Outcome outcome;
    SocketAnswer answer;
    const Read read = readAnswer(false, answer);
    if (read == Read::Empty)
        outcome.result = Outcome::Empty;
    if (read != Read::Answer || answer.sequence != m_sequence || !to.is(answer.about))
        return outcome;
    outcome.from = answer.from;
    outcome.kernelTime = answer.kernelTime;
    if (answer.replied) {
        if (std::ranges::equal(answer.data, payload)) {
            outcome.result = Outcome::Replied;
            outcome.ttl = answer.ttl;
        }
        return outcome;
    }
    outcome.result = Outcome::Failed;
    outcome.status = answer.status;
    outcome.icmpType = answer.icmpType;
    outcome.icmpCode = answer.icmpCode;
    return outcome;
}

EchoSocket::Outcome EchoSocket::readError(const Target &to) {
    Outcome outcome;
    SocketAnswer answer;
    const Read read = readAnswer(true, answer);
    if (read == Read::Empty)
        outcome.result = Outcome::Empty;
    // Stale entries about earlier requests are skipped by their sequence.
    if (read != Read::Answer || answer.sequence != m_sequence || !to.is(answer.about))
        return outcome;
    outcome.result = Outcome::Failed;
    outcome.status = answer.status;
    outcome.from = answer.from;
    outcome.icmpType = answer.icmpType;
    outcome.icmpCode = answer.icmpCode;
    return outcome;
}

SentRequest EchoSocket::sendRequest(const Target &to, std::span<const std::uint8_t> payload,
                                    int ttl, bool dontFragment) {
    SentRequest sent;
    sent.sequence = ++m_sequence;
    const auto request = m_v6 ? icmp::buildEcho6Request(m_identifier, m_sequence, payload)
                              : icmp::buildEchoRequest(m_identifier, m_sequence, payload);
    setTtl(ttl);
    setDontFragment(dontFragment);
    sent.sentAt = now(CLOCK_MONOTONIC);
    sent.sentAtWall = now(CLOCK_REALTIME);
    // An ICMP error about an earlier request leaves a pending socket error that fails the next
    // send once (and is cleared by it): that send is tried again.
    const auto sendOnce = [&] {
        return sendto(m_fd, request.data(), request.size(), MSG_DONTWAIT, to.name(), to.length);
    };
    if (sendOnce() < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || sendOnce() < 0)) {
        // EADDRNOTAVAIL: IPv6 is switched off here, or no address of ours can reach the target.
        sent.status =
            m_v6 && errno == EADDRNOTAVAIL ? ipstatus::destNetUnreachable : statusFromErrno(errno);
        return sent;
    }
    sent.sent = true;
    sent.status = ipstatus::success;
    return sent;
}

EchoResult EchoSocket::sendEcho(const Target &to, std::span<const std::uint8_t> payload, int ttl,
                                bool dontFragment, std::uint32_t timeout) {
    EchoResult result;
    const auto fail = [&result](std::uint32_t status, const Outcome *outcome = nullptr) {
        result.status = status;
        if (outcome) {
            result.from = outcome->from;
            result.icmpType = outcome->icmpType;
            result.icmpCode = outcome->icmpCode;
        }
        return result;
    };

    drain();
    const SentRequest sent = sendRequest(to, payload, ttl, dontFragment);
    if (!sent.sent)
        return fail(sent.status);

    // The deadline is kept in nanoseconds and handed to ppoll as it is: rounding the rest down
    // to whole milliseconds would wake us early and spin through the last millisecond.
    const Nanoseconds deadline = sent.sentAt + Nanoseconds{timeout} * 1'000'000;
    pollfd pfd{m_fd, POLLIN, 0};
    for (;;) {
        // When the time is up the socket is still read once, without waiting: what is queued
        // by then counts, so even a time-out of 0 takes a reply that is already there.
        const Nanoseconds left = std::max<Nanoseconds>(deadline - now(CLOCK_MONOTONIC), 0);
        const timespec wait = toTimespec(left);
        const int ready = ppoll(&pfd, 1, &wait, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return fail(ipstatus::generalFailure);
        }
        if (ready == 0 && left == 0)
            return fail(ipstatus::requestTimedOut);

        if (pfd.revents & POLLERR) {
            for (;;) {
                const Outcome o = readError(to);
                if (o.result == Outcome::Failed)
                    return fail(o.status, &o);
                if (o.result == Outcome::Empty)
                    break;
            }
        }
        if (pfd.revents & POLLIN) {
            for (;;) {
                const Outcome o = readOne(to, payload);
                if (o.result == Outcome::Failed)
                    return fail(o.status, &o);
                if (o.result == Outcome::Replied) {
                    SocketAnswer stamp;
                    stamp.kernelTime = o.kernelTime;
                    result.replied = true;
                    result.status = ipstatus::success;
                    result.from = o.from;
                    result.ttl = o.ttl;
                    result.roundTrip = stamp.roundTrip(sent, now(CLOCK_MONOTONIC));
                    return result;
                }
                if (o.result == Outcome::Empty)
                    break;
            }
        }
        if (left == 0)
            return fail(ipstatus::requestTimedOut);
    }
}

} // namespace echo
