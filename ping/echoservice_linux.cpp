// The echo service on Linux: one ICMP socket per handle.
// A datagram ICMP socket ("ping socket") needs no privilege where net.ipv4.ping_group_range
// admits the user; otherwise a raw ICMP socket, which needs root or CAP_NET_RAW.

#include "ping/echoservice.h"

#include "ping/icmppacket.h"
#include "ping/ipstatus.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <linux/errqueue.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

namespace echo {
namespace {

thread_local std::uint32_t threadLastError = 0;

using Nanoseconds = std::int64_t;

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

class EchoSocket {
public:
    // Null on failure, with `error` the errno of the last attempt.
    static std::unique_ptr<EchoSocket> open(int &error);
    ~EchoSocket() { close(m_fd); }
    EchoSocket(const EchoSocket &) = delete;
    EchoSocket &operator=(const EchoSocket &) = delete;

    const char *kind() const { return m_raw ? "raw" : "dgram"; }
    std::uint32_t sendEcho(std::uint32_t destination, const std::uint8_t *data, std::size_t size,
                           const TIpOptionInformation *options, TIcmpEchoReply &reply,
                           std::uint32_t timeout);

private:
    EchoSocket(int fd, bool raw, std::uint16_t identifier, std::uint16_t sequence)
        : m_fd(fd), m_raw(raw), m_identifier(identifier), m_sequence(sequence), m_buffer(65536) {}

    // What one received packet means for the echo being waited for.
    struct Outcome {
        enum { Empty, NotOurs, Replied, Failed } result = NotOurs;
        std::uint32_t status = ipstatus::generalFailure;
        std::uint32_t from = 0;
        std::uint8_t ttl = 0;
        Nanoseconds kernelTime = -1; // CLOCK_REALTIME receive stamp, when the kernel gave one
    };

    // One recvmsg into m_buffer, with the peer's address and the ancillary data.
    struct Received {
        sockaddr_in peer{};
        iovec iov{};
        msghdr msg{};
        alignas(cmsghdr) char control[512];
    };
    ssize_t receive(int flags, Received &r);

    void drain();
    void setTtl(int ttl);
    void setDontFragment(bool dontFragment);
    Outcome readOne(std::uint32_t destination, std::span<const std::uint8_t> sent);
    Outcome readError(std::uint32_t destination);

    int m_fd;
    bool m_raw;
    std::uint16_t m_identifier;
    std::uint16_t m_sequence; // of the last request
    int m_ttl = -1;
    int m_pmtuDiscovery = -1;
    std::vector<std::uint8_t> m_buffer;
};

std::unique_ptr<EchoSocket> EchoSocket::open(int &error) {
    const std::uint32_t random = randomBits();
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    bool raw = false;
    std::uint16_t identifier = 0;
    if (fd >= 0) {
        // The kernel owns a ping socket's identifier; binding to port 0 makes it pick one,
        // and getsockname tells us which, so replies can be checked against it.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        socklen_t length = sizeof local;
        if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
            error = errno;
            close(fd);
            return nullptr;
        }
        identifier = ntohs(local.sin_port);
    } else {
        // EACCES: our group is outside net.ipv4.ping_group_range.
        // EPERM: a security module refused the ping socket.
        // EAFNOSUPPORT, EPROTONOSUPPORT: a kernel built without ping sockets.
        // Each of these leaves the raw socket, which needs root or CAP_NET_RAW.
        error = errno;
        if (error != EACCES && error != EPERM && error != EAFNOSUPPORT && error != EPROTONOSUPPORT)
            return nullptr;
        fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd < 0) {
            error = errno; // EPERM: neither root nor CAP_NET_RAW
            return nullptr;
        }
        raw = true;
        identifier = static_cast<std::uint16_t>(random);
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
    // ICMP errors about our requests come back through the error queue.
    setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on);
    // The replying packet's TTL goes into the reply record (raw sockets read it off the header).
    setsockopt(fd, SOL_IP, IP_RECVTTL, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    return std::unique_ptr<EchoSocket>(
        new EchoSocket(fd, raw, identifier, static_cast<std::uint16_t>(random >> 16)));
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
    if (setsockopt(m_fd, SOL_IP, IP_TTL, &ttl, sizeof ttl) == 0)
        m_ttl = ttl;
}

// Linux sets "don't fragment" on ICMP and fails a large echo on a narrow path at its first
// try (11009); the service we stand in for sends without it unless the options ask for it.
// With it, path-MTU discovery stays strict: the kernel must not fragment a learned-too-large
// request itself, so it keeps failing with 11009 as the caller asked.
void EchoSocket::setDontFragment(bool dontFragment) {
    const int discovery = dontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    if (discovery == m_pmtuDiscovery)
        return;
    if (setsockopt(m_fd, SOL_IP, IP_MTU_DISCOVER, &discovery, sizeof discovery) == 0)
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

EchoSocket::Outcome EchoSocket::readOne(std::uint32_t destination,
                                        std::span<const std::uint8_t> sent) {
    Outcome outcome;
    Received received;
    msghdr &msg = received.msg;
    const sockaddr_in &from = received.peer;
    const ssize_t n = receive(MSG_DONTWAIT, received);
    if (n < 0) {
        // EAGAIN: read out. Anything else is a pending socket error of an earlier echo, which
        // this read has cleared; the error queue tells about the current one.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            outcome.result = Outcome::Empty;
        return outcome;
    }
    int ttl = -1;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec ts;
            std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
            outcome.kernelTime = Nanoseconds{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
        } else if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_TTL) {
            std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
        }
    }

    const std::span<const std::uint8_t> packet(m_buffer.data(), static_cast<std::size_t>(n));
    icmp::Message m = m_raw ? icmp::parseIpPacket(packet) : icmp::parseIcmp(packet);
    if (!m_raw) {
        m.source = from.sin_addr.s_addr;
        m.ttl = static_cast<std::uint8_t>(std::clamp(ttl, 0, 255));
    }
    const auto payload = sent.subspan(icmp::headerSize);
    if (m.kind == icmp::Message::Kind::EchoReply) {
        if (m.checksumOk && m.identifier == m_identifier && m.sequence == m_sequence &&
            m.source == destination && std::ranges::equal(m.data, payload)) {
            outcome.result = Outcome::Replied;
            outcome.from = m.source;
            outcome.ttl = m.ttl;
        }
    } else if (m.kind == icmp::Message::Kind::Error) {
        // Only raw sockets see errors here; ping sockets get them in the error queue.
        if (m.identifier == m_identifier && m.sequence == m_sequence &&
            m.quotedDestination == destination) {
            outcome.result = Outcome::Failed;
            outcome.status = icmp::statusFromIcmpError(m.type, m.code);
            outcome.from = m.source;
        }
    }
    return outcome;
}

EchoSocket::Outcome EchoSocket::readError(std::uint32_t destination) {
    Outcome outcome;
    Received received;
    msghdr &msg = received.msg;
    const sockaddr_in &target = received.peer; // where the failed echo was going
    const ssize_t n = receive(MSG_DONTWAIT | MSG_ERRQUEUE, received);
    if (n < 0) {
        if (errno != EINTR) {
            // Clear a socket error that came without a queue entry, or poll reports it forever.
            int pending = 0;
            socklen_t length = sizeof pending;
            getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &pending, &length);
            outcome.result = Outcome::Empty;
        }
        return outcome;
    }
    const sock_extended_err *error = nullptr;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR)
            error = reinterpret_cast<const sock_extended_err *>(CMSG_DATA(c));
    }
    if (!error)
        return outcome;

    // The kernel hands back the start of the datagram the error is about: it must be our
    // current request, to our target.
    const auto quoted = icmp::parseQuotedRequest(
        std::span<const std::uint8_t>(m_buffer.data(), static_cast<std::size_t>(n)));
    if (quoted.kind != icmp::Message::Kind::Error || quoted.sequence != m_sequence ||
        (m_raw && quoted.identifier != m_identifier) || target.sin_addr.s_addr != destination)
        return outcome;

    // The kernel queues a redirect about our request too; it is advice, and the reply it
    // speaks of is still on its way.
    if (error->ee_origin == SO_EE_ORIGIN_ICMP && !icmp::isError(error->ee_type))
        return outcome;

    outcome.result = Outcome::Failed;
    if (error->ee_origin == SO_EE_ORIGIN_ICMP) {
        outcome.status = icmp::statusFromIcmpError(error->ee_type, error->ee_code);
    } else {
        outcome.status = statusFromErrno(static_cast<int>(error->ee_errno));
    }
    sockaddr_in offender{};
    std::memcpy(&offender, SO_EE_OFFENDER(error), sizeof offender);
    if (offender.sin_family == AF_INET)
        outcome.from = offender.sin_addr.s_addr;
    return outcome;
}

std::uint32_t EchoSocket::sendEcho(std::uint32_t destination, const std::uint8_t *data,
                                   std::size_t size, const TIpOptionInformation *options,
                                   TIcmpEchoReply &reply, std::uint32_t timeout) {
    const auto fail = [&](std::uint32_t status, std::uint32_t from) {
        reply.Status = status;
        reply.Address = from;
        threadLastError = status;
        return 0u;
    };

    drain();
    ++m_sequence;
    const auto request =
        icmp::buildEchoRequest(m_identifier, m_sequence, std::span<const std::uint8_t>(data, size));
    // Windows sends with TTL 128 when no options are given.
    setTtl(options && options->Ttl ? options->Ttl : 128);
    setDontFragment(options && (options->Flags & ipFlagDf));

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    const Nanoseconds sentAt = now(CLOCK_MONOTONIC);
    const Nanoseconds sentAtWall = now(CLOCK_REALTIME);
    if (sendto(m_fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr *>(&to),
               sizeof to) < 0)
        return fail(statusFromErrno(errno), 0);

    // The deadline is kept in nanoseconds and handed to ppoll as it is: rounding the rest down
    // to whole milliseconds would wake us early and spin through the last millisecond.
    const Nanoseconds deadline = sentAt + Nanoseconds{timeout} * 1'000'000;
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
            return fail(ipstatus::generalFailure, 0);
        }
        if (ready == 0 && left == 0)
            return fail(ipstatus::requestTimedOut, 0);

        if (pfd.revents & POLLERR) {
            for (;;) {
                const Outcome o = readError(destination);
                if (o.result == Outcome::Failed)
                    return fail(o.status, o.from);
                if (o.result == Outcome::Empty)
                    break;
            }
        }
        if (pfd.revents & POLLIN) {
            for (;;) {
                const Outcome o = readOne(destination, request);
                if (o.result == Outcome::Failed)
                    return fail(o.status, o.from);
                if (o.result == Outcome::Replied) {
                    const Nanoseconds receivedAt = now(CLOCK_MONOTONIC);
                    Nanoseconds rtt = receivedAt - sentAt;
                    // The kernel's stamp leaves out our wake-up latency; it is used only when it
                    // agrees with the monotonic figure (the wall clock may have been stepped).
                    const Nanoseconds kernelRtt = o.kernelTime - sentAtWall;
                    if (o.kernelTime >= 0 && kernelRtt >= 0 && kernelRtt <= rtt)
                        rtt = kernelRtt;
                    reply.Address = o.from;
                    reply.Status = ipstatus::success;
                    reply.RoundTripTime =
                        static_cast<std::uint32_t>(std::max<Nanoseconds>(rtt, 0) / 1'000'000);
                    reply.DataSize = static_cast<std::uint16_t>(size);
                    reply.Data = sizeof(TIcmpEchoReply);
                    reply.Options.Ttl = o.ttl;
                    threadLastError = ipstatus::success;
                    return 1;
                }
                if (o.result == Outcome::Empty)
                    break;
            }
        }
        if (left == 0)
            return fail(ipstatus::requestTimedOut, 0);
    }
}

std::mutex handlesMutex;
std::map<Handle, std::unique_ptr<EchoSocket>> handles;
Handle nextHandle = 1;

EchoSocket *findSocket(Handle handle) {
    std::lock_guard lock(handlesMutex);
    const auto it = handles.find(handle);
    return it == handles.end() ? nullptr : it->second.get();
}

Handle createFile() {
    int error = 0;
    auto socket = EchoSocket::open(error);
    if (!socket) {
        threadLastError = static_cast<std::uint32_t>(error);
        return invalidHandle;
    }
    std::lock_guard lock(handlesMutex);
    const Handle handle = nextHandle++;
    handles.emplace(handle, std::move(socket));
    threadLastError = 0;
    return handle;
}

bool closeHandle(Handle handle) {
    std::lock_guard lock(handlesMutex);
    if (handles.erase(handle) == 0) {
        threadLastError = ipstatus::invalidHandle;
        return false;
    }
    return true;
}

std::uint32_t sendEcho(Handle handle, std::uint32_t destination, const void *requestData,
                       std::uint16_t requestSize, const TIpOptionInformation *options,
                       void *replyBuffer, std::uint32_t replySize, std::uint32_t timeout) {
    EchoSocket *socket = findSocket(handle);
    if (!socket) {
        threadLastError = ipstatus::invalidHandle;
        return 0;
    }
    if (!replyBuffer || (!requestData && requestSize > 0)) {
        threadLastError = ipstatus::invalidParameter;
        return 0;
    }
    if (replySize < sizeof(TIcmpEchoReply) + requestSize) {
        threadLastError = ipstatus::bufferTooSmall;
        return 0;
    }
    TIcmpEchoReply reply{};
    std::memcpy(&reply, replyBuffer, sizeof reply);
    std::uint32_t count;
    if (destination == 0 || destination == INADDR_NONE) {
        reply.Status = threadLastError = ipstatus::badDestination;
        count = 0;
    } else {
        count = socket->sendEcho(destination, static_cast<const std::uint8_t *>(requestData),
                                 requestSize, options, reply, timeout);
    }
    std::memcpy(replyBuffer, &reply, sizeof reply);
    // An empty request may come as a null pointer, which memcpy must not get even for 0 bytes.
    if (count > 0 && requestSize > 0)
        std::memcpy(static_cast<std::uint8_t *>(replyBuffer) + sizeof reply, requestData,
                    requestSize);
    return count;
}

bool load() {
    return true;
}
void unload() {}
Entries resolve() {
    return {createFile, closeHandle, sendEcho};
}

} // namespace

const Library &systemLibrary() {
    static const Library library{load, resolve, unload};
    return library;
}

std::uint32_t lastError() {
    return threadLastError;
}
void setLastError(std::uint32_t code) {
    threadLastError = code;
}

const char *handleKind(Handle handle) {
    const EchoSocket *socket = findSocket(handle);
    return socket ? socket->kind() : "";
}

} // namespace echo
