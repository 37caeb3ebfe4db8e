#pragma once
// One ICMP or ICMPv6 socket: one echo at a time on it (send, wait, tell our answer from the
// rest), or several in flight, each told apart by its sequence. Plain POSIX and no Qt: the program
// sends on ping sockets with it, and the privileged echo helper (echohelper/) on raw ones.

#include "ping/ipstatus.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace echo {

using Nanoseconds = std::int64_t;

// Where an echo goes: an IPv4 or IPv6 socket address.
struct Target {
    sockaddr_storage address{};
    socklen_t length = 0;

    explicit Target(std::uint32_t destination); // network byte order
    Target(const std::uint8_t (&address6)[16], std::uint32_t scopeId);
    int family() const { return address.ss_family; }
    const sockaddr *name() const { return reinterpret_cast<const sockaddr *>(&address); }
    std::uint32_t ipv4() const;
    const std::uint8_t *ipv6() const;
    // Whether a peer address (as recvmsg gives it) is this target's address.
    bool is(const sockaddr_storage &peer) const;
};

// Who answered: an IPv4 address in network byte order, or an IPv6 one.
struct Sender {
    std::uint32_t ipv4 = 0;
    std::array<std::uint8_t, 16> ipv6{};

    static Sender of(const sockaddr_storage &peer);
};

// What became of one echo.
struct EchoResult {
    bool replied = false;
    std::uint32_t status = ipstatus::generalFailure; // an ipstatus code; success with a reply
    Sender from;          // the host that replied, or the router that reported an error; none else
    std::uint8_t ttl = 0; // of the reply (its hop limit for IPv6)
    // The ICMP error that ended the echo (0, 0 when none came: a reply, a time-out or a local
    // failure).
    std::uint8_t icmpType = 0;
    std::uint8_t icmpCode = 0;
    Nanoseconds roundTrip = 0; // of a reply
};

// One echo sent without waiting (EchoSocket::sendRequest).
struct SentRequest {
    bool sent = false;
    std::uint32_t status = ipstatus::generalFailure; // why it could not go out
    std::uint16_t sequence = 0;
    Nanoseconds sentAt = 0;     // CLOCK_MONOTONIC
    Nanoseconds sentAtWall = 0; // CLOCK_REALTIME, the clock of the kernel's receive stamps
};

// An answer to one of the echoes in flight, matched by sequence (EchoSocket::readAnswer). The
// caller checks that it answers the request it sent with that sequence: `about` must be that
// request's target, and a reply's data its data.
struct SocketAnswer {
    std::uint16_t sequence = 0;
    bool replied = false;     // an echo reply; else an error about the request
    sockaddr_storage about{}; // a reply's sender, or where the erring request went
    Sender from;              // who answered: the host, or the reporting router
    std::uint32_t status = ipstatus::generalFailure; // ipstatus: success for a reply
    std::uint8_t ttl = 0;                            // of a reply
    std::uint8_t icmpType = 0;                       // of an ICMP error; 0, 0 for a local one
    std::uint8_t icmpCode = 0;
    Nanoseconds kernelTime = -1;        // CLOCK_REALTIME receive stamp, when the kernel gave one
    std::span<const std::uint8_t> data; // a reply's data, valid until the next read

    // The round trip of the answer read at `readAt` (monotonic) to `request`: the kernel's
    // stamp, which leaves out our wake-up latency, where it agrees with the monotonic clock
    // (the wall clock may have been stepped).
    Nanoseconds roundTrip(const SentRequest &request, Nanoseconds readAt) const;
};

class EchoSocket {
public:
    // Ping: a datagram ICMP socket, which needs no privilege where net.ipv4.ping_group_range
    // admits the user's group. Raw: needs CAP_NET_RAW, and sees every ICMP message the host
    // gets.
    enum class Kind { Ping, Raw };

    // Null on failure, with `error` the errno. `family`: AF_INET or AF_INET6.
    static std::unique_ptr<EchoSocket> open(int family, Kind kind, int &error);
    ~EchoSocket();
    EchoSocket(const EchoSocket &) = delete;
    EchoSocket &operator=(const EchoSocket &) = delete;

    Kind kind() const { return m_raw ? Kind::Raw : Kind::Ping; }
    bool isIpv6() const { return m_v6; }
    // Sends one echo with `payload` as its data and `ttl` as its time-to-live (hop limit), and
    // waits at most `timeout` ms for its answer. "Don't fragment" as asked.
    EchoResult sendEcho(const Target &to, std::span<const std::uint8_t> payload, int ttl,
                        bool dontFragment, std::uint32_t timeout);

    // Several echoes in flight. Sends one without waiting, with the next sequence.
    SentRequest sendRequest(const Target &to, std::span<const std::uint8_t> payload, int ttl,
                            bool dontFragment);
    enum class Read { Empty, Skipped, Answer };
    // Reads one queued message without waiting, from the error queue or the normal one: an
    // answer bearing our identifier, something else (skipped), or nothing left.
    Read readAnswer(bool errorQueue, SocketAnswer &answer);
    // For the caller's poll or notifier: readable for answers, POLLERR for the error queue.
    int descriptor() const { return m_fd; }

private:
    EchoSocket(int fd, int family, bool raw, std::uint16_t identifier, std::uint16_t sequence);

    // What one received packet means for the echo being waited for.
    struct Outcome {
        enum { Empty, NotOurs, Replied, Failed } result = NotOurs;
        std::uint32_t status = ipstatus::generalFailure;
        Sender from;
        std::uint8_t ttl = 0;
        std::uint8_t icmpType = 0;
        std::uint8_t icmpCode = 0;
        Nanoseconds kernelTime = -1; // CLOCK_REALTIME receive stamp, when the kernel gave one
    };

    // One recvmsg into m_buffer, with the peer's address and the ancillary data.
    struct Received;
    ssize_t receive(int flags, Received &r);
    Read decode(const Received &r, ssize_t n, SocketAnswer &answer);
    Read decodeError(const Received &r, ssize_t n, SocketAnswer &answer);

    void drain();
    void setTtl(int ttl);
    void setDontFragment(bool dontFragment);
    Outcome readOne(const Target &to, std::span<const std::uint8_t> payload);
    Outcome readError(const Target &to);

    int m_fd;
    bool m_v6;
    bool m_raw;
    std::uint16_t m_identifier;
    std::uint16_t m_sequence; // of the last request
    int m_ttl = -1;
    int m_pmtuDiscovery = -1;
    std::vector<std::uint8_t> m_buffer;
};

// The status code for a failed socket call's errno.
std::uint32_t statusFromErrno(int error);

} // namespace echo
