// The echo service on Linux: one ICMP socket per handle.
// A datagram ICMP socket ("ping socket") needs no privilege where net.ipv4.ping_group_range
// admits the user; otherwise a raw ICMP socket, which needs root or CAP_NET_RAW.

#include "ping/echoservice.h"

#include "ping/icmppacket.h"
#include "ping/ipstatus.h"

#include <algorithm>
#include <atomic>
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
#include <sys/socket.h>
#include <unistd.h>

namespace echo {
namespace {

thread_local std::uint32_t lastError = 0;

using Nanoseconds = std::int64_t;

Nanoseconds Now(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return Nanoseconds{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

timespec ToTimespec(Nanoseconds ns) {
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// Raw sockets see every ICMP packet on the host, so each raw handle needs an identifier that no
// other handle of this process uses; mixing in the pid keeps other processes' apart too.
std::uint16_t NextRawIdentifier() {
    static std::atomic<std::uint16_t> next{static_cast<std::uint16_t>(getpid() * 2654435761u)};
    return next.fetch_add(1);
}

std::uint32_t StatusFromErrno(int error) {
    switch (error) {
    case ENETUNREACH:
        return ipstatus::DestNetUnreachable;
    case EHOSTUNREACH:
    case EHOSTDOWN:
        return ipstatus::DestHostUnreachable;
    case EMSGSIZE:
        return ipstatus::PacketTooBig;
    case EACCES: // a broadcast address
    case EINVAL:
        return ipstatus::BadDestination;
    case ENOBUFS:
    case ENOMEM:
        return ipstatus::NoResources;
    default:
        return ipstatus::GeneralFailure;
    }
}

// A socket filter for a raw ICMP socket: echo replies with our identifier, and the errors
// that can end an echo; everything else is dropped before it is queued.
void InstallIdentifierFilter(int fd, std::uint16_t identifier) {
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
    static std::unique_ptr<EchoSocket> Open();
    ~EchoSocket() { close(fd_); }
    EchoSocket(const EchoSocket &) = delete;
    EchoSocket &operator=(const EchoSocket &) = delete;

    const char *Kind() const { return raw_ ? "raw" : "dgram"; }
    std::uint32_t SendEcho(std::uint32_t destination, const std::uint8_t *data, std::size_t size,
                           const TIpOptionInformation *options, TIcmpEchoReply &reply,
                           std::uint32_t timeout);

private:
    EchoSocket(int fd, bool raw, std::uint16_t identifier)
        : fd_(fd), raw_(raw), identifier_(identifier), buffer_(65536) {}

    // What one received packet means for the echo being waited for.
    struct Outcome {
        enum { Empty, NotOurs, Replied, Failed } result = NotOurs;
        std::uint32_t status = ipstatus::GeneralFailure;
        std::uint32_t from = 0;
        std::uint8_t ttl = 0;
        Nanoseconds kernelTime = -1; // CLOCK_REALTIME receive stamp, when the kernel gave one
    };

    // One recvmsg into buffer_, with the peer's address and the ancillary data.
    struct Received {
        sockaddr_in peer{};
        iovec iov{};
        msghdr msg{};
        alignas(cmsghdr) char control[512];
    };
    ssize_t Receive(int flags, Received &r);

    void Drain();
    void SetTtl(int ttl);
    Outcome ReadOne(std::uint32_t destination, std::span<const std::uint8_t> sent);
    Outcome ReadError(std::uint32_t destination);

    int fd_;
    bool raw_;
    std::uint16_t identifier_;
    std::uint16_t sequence_ = 0;
    int ttl_ = -1;
    std::vector<std::uint8_t> buffer_;
};

std::unique_ptr<EchoSocket> EchoSocket::Open() {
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
            close(fd);
            return nullptr;
        }
        identifier = ntohs(local.sin_port);
    } else {
        // EACCES: our group is outside net.ipv4.ping_group_range.
        // EPERM: a security module refused the ping socket.
        // EAFNOSUPPORT, EPROTONOSUPPORT: a kernel built without ping sockets.
        // Each of these leaves the raw socket, which needs root or CAP_NET_RAW.
        if (errno != EACCES && errno != EPERM && errno != EAFNOSUPPORT && errno != EPROTONOSUPPORT)
            return nullptr;
        fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd < 0)
            return nullptr;
        raw = true;
        identifier = NextRawIdentifier();
        // Let through only what can answer an echo: replies and the errors that end one.
        icmp_filter filter{};
        filter.data =
            ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_SOURCE_QUENCH) |
              (1u << ICMP_TIME_EXCEEDED) | (1u << ICMP_PARAMETERPROB));
        setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
        // Another program's flood of pings would otherwise fill our receive queue and push our
        // own reply out of it: the kernel drops echo replies that carry another identifier.
        InstallIdentifierFilter(fd, identifier);
    }
    const int on = 1;
    // ICMP errors about our requests come back through the error queue.
    setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on);
    // The replying packet's TTL goes into the reply record (raw sockets read it off the header).
    setsockopt(fd, SOL_IP, IP_RECVTTL, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    return std::unique_ptr<EchoSocket>(new EchoSocket(fd, raw, identifier));
}

// Whatever is queued now is left over from earlier echoes or is someone else's; dropping it
// keeps the wait for the next reply short. The bound keeps a flood from holding us here.
// Stale entries of the error queue are left: ReadError skips them by sequence, and reading
// that queue on every echo would cost a system call for nothing.
void EchoSocket::Drain() {
    for (int i = 0; i < 256; ++i) {
        // A failed read may only have cleared a pending socket error; EAGAIN means empty.
        if (recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT) < 0 &&
            (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
    }
}

void EchoSocket::SetTtl(int ttl) {
    if (ttl == ttl_)
        return;
    if (setsockopt(fd_, SOL_IP, IP_TTL, &ttl, sizeof ttl) == 0)
        ttl_ = ttl;
}

ssize_t EchoSocket::Receive(int flags, Received &r) {
    r.iov = {buffer_.data(), buffer_.size()};
    r.msg = {};
    r.msg.msg_name = &r.peer;
    r.msg.msg_namelen = sizeof r.peer;
    r.msg.msg_iov = &r.iov;
    r.msg.msg_iovlen = 1;
    r.msg.msg_control = r.control;
    r.msg.msg_controllen = sizeof r.control;
    return recvmsg(fd_, &r.msg, flags);
}

EchoSocket::Outcome EchoSocket::ReadOne(std::uint32_t destination,
                                        std::span<const std::uint8_t> sent) {
    Outcome outcome;
    Received received;
    msghdr &msg = received.msg;
    const sockaddr_in &from = received.peer;
    const ssize_t n = Receive(MSG_DONTWAIT, received);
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

    const std::span<const std::uint8_t> packet(buffer_.data(), static_cast<std::size_t>(n));
    icmp::Message m = raw_ ? icmp::ParseIpPacket(packet) : icmp::ParseIcmp(packet);
    if (!raw_) {
        m.source = from.sin_addr.s_addr;
        m.ttl = static_cast<std::uint8_t>(std::clamp(ttl, 0, 255));
    }
    const auto payload = sent.subspan(icmp::kHeaderSize);
    if (m.kind == icmp::Message::Kind::EchoReply) {
        if (m.checksumOk && m.identifier == identifier_ && m.sequence == sequence_ &&
            m.source == destination && std::ranges::equal(m.data, payload)) {
            outcome.result = Outcome::Replied;
            outcome.from = m.source;
            outcome.ttl = m.ttl;
        }
    } else if (m.kind == icmp::Message::Kind::Error) {
        // Only raw sockets see errors here; ping sockets get them in the error queue.
        if (m.identifier == identifier_ && m.sequence == sequence_ &&
            m.quotedDestination == destination) {
            outcome.result = Outcome::Failed;
            outcome.status = icmp::StatusFromIcmpError(m.type, m.code);
            outcome.from = m.source;
        }
    }
    return outcome;
}

EchoSocket::Outcome EchoSocket::ReadError(std::uint32_t destination) {
    Outcome outcome;
    Received received;
    msghdr &msg = received.msg;
    const sockaddr_in &target = received.peer; // where the failed echo was going
    const ssize_t n = Receive(MSG_DONTWAIT | MSG_ERRQUEUE, received);
    if (n < 0) {
        if (errno != EINTR) {
            // Clear a socket error that came without a queue entry, or poll reports it forever.
            int pending = 0;
            socklen_t length = sizeof pending;
            getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &length);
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
    const auto quoted = icmp::ParseQuotedRequest(
        std::span<const std::uint8_t>(buffer_.data(), static_cast<std::size_t>(n)));
    if (quoted.kind != icmp::Message::Kind::Error || quoted.sequence != sequence_ ||
        (raw_ && quoted.identifier != identifier_) || target.sin_addr.s_addr != destination)
        return outcome;

    outcome.result = Outcome::Failed;
    if (error->ee_origin == SO_EE_ORIGIN_ICMP) {
        outcome.status = icmp::StatusFromIcmpError(error->ee_type, error->ee_code);
    } else {
        outcome.status = StatusFromErrno(static_cast<int>(error->ee_errno));
    }
    sockaddr_in offender{};
    std::memcpy(&offender, SO_EE_OFFENDER(error), sizeof offender);
    if (offender.sin_family == AF_INET)
        outcome.from = offender.sin_addr.s_addr;
    return outcome;
}

std::uint32_t EchoSocket::SendEcho(std::uint32_t destination, const std::uint8_t *data,
                                   std::size_t size, const TIpOptionInformation *options,
                                   TIcmpEchoReply &reply, std::uint32_t timeout) {
    const auto fail = [&](std::uint32_t status, std::uint32_t from) {
        reply.Status = status;
        reply.Address = from;
        lastError = status;
        return 0u;
    };

    Drain();
    ++sequence_;
    const auto request =
        icmp::BuildEchoRequest(identifier_, sequence_, std::span<const std::uint8_t>(data, size));
    // Windows sends with TTL 128 when no options are given.
    SetTtl(options && options->Ttl ? options->Ttl : 128);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    const Nanoseconds sentAt = Now(CLOCK_MONOTONIC);
    const Nanoseconds sentAtWall = Now(CLOCK_REALTIME);
    if (sendto(fd_, request.data(), request.size(), 0, reinterpret_cast<sockaddr *>(&to),
               sizeof to) < 0)
        return fail(StatusFromErrno(errno), 0);

    // The deadline is kept in nanoseconds and handed to ppoll as it is: rounding the rest down
    // to whole milliseconds would wake us early and spin through the last millisecond.
    const Nanoseconds deadline = sentAt + Nanoseconds{timeout} * 1'000'000;
    pollfd pfd{fd_, POLLIN, 0};
    for (;;) {
        const Nanoseconds left = deadline - Now(CLOCK_MONOTONIC);
        if (left <= 0)
            return fail(ipstatus::RequestTimedOut, 0);
        const timespec wait = ToTimespec(left);
        const int ready = ppoll(&pfd, 1, &wait, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return fail(ipstatus::GeneralFailure, 0);
        }
        if (ready == 0)
            continue;

        if (pfd.revents & POLLERR) {
            for (;;) {
                const Outcome o = ReadError(destination);
                if (o.result == Outcome::Failed)
                    return fail(o.status, o.from);
                if (o.result == Outcome::Empty)
                    break;
            }
        }
        if (pfd.revents & POLLIN) {
            for (;;) {
                const Outcome o = ReadOne(destination, request);
                if (o.result == Outcome::Failed)
                    return fail(o.status, o.from);
                if (o.result == Outcome::Replied) {
                    const Nanoseconds receivedAt = Now(CLOCK_MONOTONIC);
                    Nanoseconds rtt = receivedAt - sentAt;
                    // The kernel's stamp leaves out our wake-up latency; it is used only when it
                    // agrees with the monotonic figure (the wall clock may have been stepped).
                    const Nanoseconds kernelRtt = o.kernelTime - sentAtWall;
                    if (o.kernelTime >= 0 && kernelRtt >= 0 && kernelRtt <= rtt)
                        rtt = kernelRtt;
                    reply.Address = o.from;
                    reply.Status = ipstatus::Success;
                    reply.RoundTripTime =
                        static_cast<std::uint32_t>(std::max<Nanoseconds>(rtt, 0) / 1'000'000);
                    reply.DataSize = static_cast<std::uint16_t>(size);
                    reply.Data = sizeof(TIcmpEchoReply);
                    reply.Options.Ttl = o.ttl;
                    lastError = ipstatus::Success;
                    return 1;
                }
                if (o.result == Outcome::Empty)
                    break;
            }
        }
    }
}

std::mutex handlesMutex;
std::map<Handle, std::unique_ptr<EchoSocket>> handles;
Handle nextHandle = 1;

EchoSocket *Find(Handle handle) {
    std::lock_guard lock(handlesMutex);
    const auto it = handles.find(handle);
    return it == handles.end() ? nullptr : it->second.get();
}

Handle CreateFile() {
    auto socket = EchoSocket::Open();
    if (!socket) {
        lastError = ipstatus::GeneralFailure;
        return InvalidHandle;
    }
    std::lock_guard lock(handlesMutex);
    const Handle handle = nextHandle++;
    handles.emplace(handle, std::move(socket));
    lastError = 0;
    return handle;
}

bool CloseHandle(Handle handle) {
    std::lock_guard lock(handlesMutex);
    if (handles.erase(handle) == 0) {
        lastError = ipstatus::InvalidHandle;
        return false;
    }
    return true;
}

std::uint32_t SendEcho(Handle handle, std::uint32_t destination, const void *requestData,
                       std::uint16_t requestSize, const TIpOptionInformation *options,
                       void *replyBuffer, std::uint32_t replySize, std::uint32_t timeout) {
    EchoSocket *socket = Find(handle);
    if (!socket) {
        lastError = ipstatus::InvalidHandle;
        return 0;
    }
    if (!replyBuffer || (!requestData && requestSize > 0)) {
        lastError = ipstatus::InvalidParameter;
        return 0;
    }
    if (replySize < sizeof(TIcmpEchoReply) + requestSize) {
        lastError = ipstatus::BufferTooSmall;
        return 0;
    }
    TIcmpEchoReply reply{};
    std::memcpy(&reply, replyBuffer, sizeof reply);
    std::uint32_t count;
    if (destination == 0 || destination == INADDR_NONE) {
        reply.Status = lastError = ipstatus::BadDestination;
        count = 0;
    } else {
        count = socket->SendEcho(destination, static_cast<const std::uint8_t *>(requestData),
                                 requestSize, options, reply, timeout);
    }
    std::memcpy(replyBuffer, &reply, sizeof reply);
    if (count > 0)
        std::memcpy(static_cast<std::uint8_t *>(replyBuffer) + sizeof reply, requestData,
                    requestSize);
    return count;
}

bool Load() {
    return true;
}
void Unload() {}
Entries Resolve() {
    return {CreateFile, CloseHandle, SendEcho};
}

} // namespace

const Library &SystemLibrary() {
    static const Library library{Load, Resolve, Unload};
    return library;
}

std::uint32_t LastError() {
    return lastError;
}
void SetLastError(std::uint32_t code) {
    lastError = code;
}

const char *HandleKind(Handle handle) {
    const EchoSocket *socket = Find(handle);
    return socket ? socket->Kind() : "";
}

} // namespace echo
