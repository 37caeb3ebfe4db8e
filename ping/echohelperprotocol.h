#pragma once
// What the program and its privileged echo helper (echohelper/) say to each other over their
// socket pair (SOCK_SEQPACKET: one message a packet, never split or joined).
//
// The helper speaks first, once: a Hello saying whether it holds its sockets. Then, for each
// Request, one Answer carrying the request's tag. Every request is an echo: to one address,
// with the caller's data, time-to-live and time-out; the helper picks the identifier and the
// sequence itself and gives back only what answers its own request. A TTL below the path's
// length makes a router answer "time exceeded", which is how a path is probed.
// Both ends run on one machine: fields are in host byte order, addresses in network order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace echohelper {

inline constexpr std::uint32_t magic = 0x5a504531; // "ZPE1"

// Limits of a request, as the kernel's ping socket would hold them.
inline constexpr std::size_t maxData = 65500;
inline constexpr std::uint32_t maxTimeoutMs = 60'000;

enum class Family : std::uint8_t { Ipv4 = 4, Ipv6 = 6 };
inline constexpr std::uint8_t flagDontFragment = 0x1;

#pragma pack(push, 1)
struct Hello {
    std::uint32_t magic;
    std::int32_t error4; // errno of opening the raw ICMP socket, 0 when it is open
    std::int32_t error6; // the same for ICMPv6 (EAFNOSUPPORT: this system has no IPv6)
};

struct Request {
    std::uint32_t magic;
    std::uint32_t tag;   // the caller's; the answer carries it back
    std::uint8_t kind;   // requestEcho: nothing else is sent
    std::uint8_t family; // a Family
    std::uint8_t ttl;    // 1..255
    std::uint8_t flags;  // flagDontFragment
    std::uint32_t timeoutMs;
    std::uint32_t scopeId;    // interface of a link-local IPv6 address, 0 for none
    std::uint8_t address[16]; // IPv4 in the first 4 bytes
    std::uint16_t dataSize;   // the echo's data follows the request
    std::uint16_t reserved;   // 0
};

enum class Outcome : std::uint8_t {
    Reply,     // the host answered
    IcmpError, // a router or the host reported an error about our request
    TimedOut,
    Failed,  // the request could not go out (status says why)
    Refused, // the helper would not send it (refusal says why); no packet left
};

enum class Refusal : std::uint8_t {
    None,
    Malformed,      // not a request of this protocol, or lengths that do not add up
    NotEcho,        // a kind the helper does not send
    BadDestination, // broadcast, multicast, unspecified or otherwise not a host
    TooLarge,       // data over maxData
    BadTimeout,     // over maxTimeoutMs
    BadTtl,         // 0
    RateLimited,    // more echoes than the helper sends for anyone
};

struct Answer {
    std::uint32_t magic;
    std::uint32_t tag;
    std::uint8_t outcome; // an Outcome
    std::uint8_t refusal; // a Refusal
    std::uint8_t ttl;     // of the reply
    std::uint8_t icmpType;
    std::uint8_t icmpCode;
    std::uint8_t reserved[3];
    std::uint32_t status; // the ipstatus code the echo service reports
    std::uint64_t roundTripNs;
    std::uint8_t from[16]; // who answered: the host, or the reporting router (IPv4: 4 bytes)
    std::uint16_t dataSize;
    std::uint16_t reserved2;
};
#pragma pack(pop)

inline constexpr std::uint8_t requestEcho = 1;
inline constexpr std::size_t maxRequestSize = sizeof(Request) + maxData;

static_assert(sizeof(Hello) == 12);
static_assert(sizeof(Request) == 40);
static_assert(sizeof(Answer) == 48);

// A received request checked for form and destination, without any state: Refusal::None, or
// why it is refused. `message` is the whole packet as it came.
Refusal checkRequest(std::span<const std::uint8_t> message);

} // namespace echohelper
