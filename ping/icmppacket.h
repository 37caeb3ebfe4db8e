#pragma once
// ICMP and ICMPv6 echo packets: building requests and taking received packets apart.
// Pure functions over byte buffers, so they can be tested and fuzzed alone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace icmp {

inline constexpr std::uint8_t typeEchoReply = 0;
inline constexpr std::uint8_t typeDestinationUnreachable = 3;
inline constexpr std::uint8_t typeSourceQuench = 4;
inline constexpr std::uint8_t typeRedirect = 5;
inline constexpr std::uint8_t typeEchoRequest = 8;
inline constexpr std::uint8_t typeTimeExceeded = 11;
inline constexpr std::uint8_t typeParameterProblem = 12;

inline constexpr std::uint8_t type6DestinationUnreachable = 1;
inline constexpr std::uint8_t type6PacketTooBig = 2;
inline constexpr std::uint8_t type6TimeExceeded = 3;
inline constexpr std::uint8_t type6ParameterProblem = 4;
inline constexpr std::uint8_t type6EchoRequest = 128;
inline constexpr std::uint8_t type6EchoReply = 129;

inline constexpr std::size_t headerSize = 8; // type, code, checksum, identifier, sequence
inline constexpr std::size_t minIpHeaderSize = 20;
inline constexpr std::size_t ip6HeaderSize = 40;

// The Internet checksum (RFC 1071) of a buffer, in network byte order as stored in a header.
std::uint16_t checksum(std::span<const std::uint8_t> bytes);

// An echo request: 8-byte header with a valid checksum, then the data.
std::vector<std::uint8_t> buildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                                           std::span<const std::uint8_t> data);

// What a received ICMP message is, as far as an echo client cares.
struct Message {
    enum class Kind {
        Malformed, // too short, bad header or bad lengths
        EchoReply, // an echo reply; identifier, sequence, data and checksumOk are set
        Error,     // an ICMP error quoting one of our echo requests; the quoted fields are set
        Other,     // any other ICMP message, including errors about other packets
    };
    Kind kind = Kind::Malformed;
    std::uint8_t type = 0;
    std::uint8_t code = 0;
    bool checksumOk = false;
    std::uint16_t identifier = 0; // of the reply, or of the quoted echo request
    std::uint16_t sequence = 0;
    std::span<const std::uint8_t> data;  // echo reply data (points into the parsed buffer)
    std::uint32_t quotedDestination = 0; // network order; only for errors carrying an IP header
    std::array<std::uint8_t, 16> quotedDestination6{}; // the same for an ICMPv6 error
    std::uint32_t source = 0; // network order; only when an IP header was parsed
    std::uint8_t ttl = 0;     // only when an IP header was parsed
};

// An ICMP message without IP header, as a datagram ICMP socket delivers it. Errors arrive on
// such sockets through the error queue, so here an error carries no quoted IP header and is
// reported as Other.
Message parseIcmp(std::span<const std::uint8_t> icmp);

// A whole IPv4 packet, as a raw ICMP socket delivers it. ICMP errors are decoded through the
// quoted IP header (using its real header length) down to the quoted echo request.
Message parseIpPacket(std::span<const std::uint8_t> packet);

// The quoted offending datagram in an error-queue entry: the kernel gives either the ICMP
// header of our request (datagram sockets) or its IP header followed by it (raw sockets).
// Sets kind Error with identifier, sequence and (when present) quotedDestination, or Malformed.
Message parseQuotedRequest(std::span<const std::uint8_t> quoted);

// Whether an ICMP message of this type, about one of our requests, ends the echo as a failure.
bool isError(std::uint8_t type);

// The status code the echo service reports for an ICMP error type and code.
std::uint32_t statusFromIcmpError(std::uint8_t type, std::uint8_t code);

// ICMPv6. Both kinds of socket deliver the message without its IPv6 header, and the kernel has
// checked its checksum (the pseudo-header takes addresses we do not see) before either gets it,
// so checksumOk is always set; sources come from the socket's peer address.

// An ICMPv6 echo request; its checksum is left 0 for the kernel to fill in.
std::vector<std::uint8_t> buildEcho6Request(std::uint16_t identifier, std::uint16_t sequence,
                                            std::span<const std::uint8_t> data);

// An ICMPv6 message: an echo reply, an error quoting one of our echo requests behind its IPv6
// header (Error, with quotedDestination6), or Other.
Message parseIcmp6(std::span<const std::uint8_t> icmp);

// The quoted offending datagram in an ICMPv6 error-queue entry: our echo request alone (ping
// sockets) or behind its IPv6 header (raw sockets). Kind Error or Malformed, as for IPv4.
Message parseQuotedRequest6(std::span<const std::uint8_t> quoted);

bool isError6(std::uint8_t type);

// The status code for an ICMPv6 error, with the codes IPv4 has for the same failure.
std::uint32_t statusFromIcmp6Error(std::uint8_t type, std::uint8_t code);

} // namespace icmp
