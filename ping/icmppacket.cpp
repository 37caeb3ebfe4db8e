#include "ping/icmppacket.h"

#include "ping/ipstatus.h"

#include <algorithm>

namespace icmp {
namespace {

std::uint16_t read16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// Addresses stay in network byte order: the bytes are copied as they are.
std::uint32_t readAddress(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint32_t a = 0;
    auto *out = reinterpret_cast<std::uint8_t *>(&a);
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = b[at + i];
    return a;
}

struct IpHeader {
    std::size_t headerLength = 0;
    std::size_t totalLength = 0;
    std::uint8_t protocol = 0;
    std::uint8_t ttl = 0;
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
};

// A plausible IPv4 header at the start of `b`. `trustTotalLength` is false for quoted headers:
// routers quote only the start of the offending datagram, so its total length exceeds the quote.
bool parseIpHeader(std::span<const std::uint8_t> b, bool trustTotalLength, IpHeader &ip) {
    if (b.size() < minIpHeaderSize || (b[0] >> 4) != 4)
        return false;
    ip.headerLength = static_cast<std::size_t>(b[0] & 0x0F) * 4;
    ip.totalLength = read16(b, 2);
    if (ip.headerLength < minIpHeaderSize || ip.headerLength > b.size())
        return false;
    if (trustTotalLength && (ip.totalLength < ip.headerLength || ip.totalLength > b.size()))
        return false;
    ip.ttl = b[8];
    ip.protocol = b[9];
    ip.source = readAddress(b, 12);
    ip.destination = readAddress(b, 16);
    return true;
}

// The first 8 bytes of a quoted echo request: all an ICMP error is obliged to carry.
Message quotedEcho(std::span<const std::uint8_t> icmp, std::uint8_t requestType = typeEchoRequest) {
    Message m;
    if (icmp.size() < headerSize || icmp[0] != requestType)
        return m;
    m.kind = Message::Kind::Error;
    m.identifier = read16(icmp, 4);
    m.sequence = read16(icmp, 6);
    return m;
}

// An echo request of either family, checksum 0.
std::vector<std::uint8_t> echoRequest(std::uint8_t type, std::uint16_t identifier,
                                      std::uint16_t sequence, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> packet(headerSize + data.size());
    packet[0] = type;
    packet[4] = static_cast<std::uint8_t>(identifier >> 8);
    packet[5] = static_cast<std::uint8_t>(identifier);
    packet[6] = static_cast<std::uint8_t>(sequence >> 8);
    packet[7] = static_cast<std::uint8_t>(sequence);
    std::copy(data.begin(), data.end(), packet.begin() + headerSize);
    return packet;
}

} // namespace

std::uint16_t checksum(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2)
        sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    if (i < bytes.size())
        sum += static_cast<std::uint32_t>(bytes[i] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

std::vector<std::uint8_t> buildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                                           std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> packet = echoRequest(typeEchoRequest, identifier, sequence, data);
    const std::uint16_t sum = checksum(packet);
    packet[2] = static_cast<std::uint8_t>(sum >> 8);
    packet[3] = static_cast<std::uint8_t>(sum);
    return packet;
}

std::vector<std::uint8_t> buildEcho6Request(std::uint16_t identifier, std::uint16_t sequence,
                                            std::span<const std::uint8_t> data) {
    return echoRequest(type6EchoRequest, identifier, sequence, data);
}

Message parseIcmp(std::span<const std::uint8_t> icmp) {
    Message m;
    if (icmp.size() < headerSize)
        return m;
    m.type = icmp[0];
    m.code = icmp[1];
    m.checksumOk = checksum(icmp) == 0;
    if (m.type == typeEchoReply && m.code == 0) {
        m.kind = Message::Kind::EchoReply;
        m.identifier = read16(icmp, 4);
        m.sequence = read16(icmp, 6);
        m.data = icmp.subspan(headerSize);
    } else {
        m.kind = Message::Kind::Other;
    }
    return m;
}

Message parseIpPacket(std::span<const std::uint8_t> packet) {
    IpHeader ip;
    if (!parseIpHeader(packet, true, ip) || ip.protocol != 1)
        return {};
    const auto icmp = packet.subspan(ip.headerLength, ip.totalLength - ip.headerLength);
    Message m = parseIcmp(icmp);
    m.source = ip.source;
    m.ttl = ip.ttl;
    if (m.kind != Message::Kind::Other || !isError(m.type))
        return m;

    // An error quotes the offending datagram's IP header and at least 8 bytes after it.
    IpHeader quoted;
    const auto quote = icmp.subspan(headerSize);
    if (!parseIpHeader(quote, false, quoted) || quoted.protocol != 1)
        return m;
    const Message echo = quotedEcho(quote.subspan(quoted.headerLength));
    if (echo.kind != Message::Kind::Error)
        return m;
    m.kind = Message::Kind::Error;
    m.identifier = echo.identifier;
    m.sequence = echo.sequence;
    m.quotedDestination = quoted.destination;
    return m;
}

Message parseQuotedRequest(std::span<const std::uint8_t> quoted) {
    IpHeader ip;
    if (!quoted.empty() && (quoted[0] >> 4) == 4 && parseIpHeader(quoted, false, ip)) {
        if (ip.protocol != 1)
            return {};
        Message m = quotedEcho(quoted.subspan(ip.headerLength));
        m.quotedDestination = ip.destination;
        return m;
    }
    return quotedEcho(quoted);
}

Message parseQuotedRequest6(std::span<const std::uint8_t> quoted) {
    // An echo request begins with its type, 128; an IPv6 header with version 6.
    if (quoted.empty() || (quoted[0] >> 4) != 6)
        return quotedEcho(quoted, type6EchoRequest);
    // Only a request right behind the header is ours: we send no extension headers.
    if (quoted.size() < ip6HeaderSize || quoted[6] != 58)
        return {};
    Message m = quotedEcho(quoted.subspan(ip6HeaderSize), type6EchoRequest);
    std::copy_n(quoted.begin() + 24, 16, m.quotedDestination6.begin());
    return m;
}

Message parseIcmp6(std::span<const std::uint8_t> icmp) {
    Message m;
    if (icmp.size() < headerSize)
        return m;
    m.type = icmp[0];
    m.code = icmp[1];
    m.checksumOk = true;
    if (m.type == type6EchoReply && m.code == 0) {
        m.kind = Message::Kind::EchoReply;
        m.identifier = read16(icmp, 4);
        m.sequence = read16(icmp, 6);
        m.data = icmp.subspan(headerSize);
        return m;
    }
    m.kind = Message::Kind::Other;
    const auto quote = icmp.subspan(headerSize);
    if (!isError6(m.type) || quote.empty() || (quote[0] >> 4) != 6)
        return m;
    const Message echo = parseQuotedRequest6(quote);
    if (echo.kind != Message::Kind::Error)
        return m;
    m.kind = Message::Kind::Error;
    m.identifier = echo.identifier;
    m.sequence = echo.sequence;
    m.quotedDestination6 = echo.quotedDestination6;
    return m;
}

bool isError6(std::uint8_t type) {
    // Informational messages (redirects among them) have the high bit set; errors do not.
    return type == type6DestinationUnreachable || type == type6PacketTooBig ||
           type == type6TimeExceeded || type == type6ParameterProblem;
}

std::uint32_t statusFromIcmp6Error(std::uint8_t type, std::uint8_t code) {
    switch (type) {
    case type6DestinationUnreachable:
        switch (code) {
        case 0: // no route to destination
        case 2: // beyond the scope of the source address
            return ipstatus::destNetUnreachable;
        case 1: // administratively prohibited
        case 5: // source address failed policy
        case 6: // reject route
            return ipstatus::destProhibited;
        case 4:
            return ipstatus::destPortUnreachable;
        default: // address unreachable, and codes yet to come
            return ipstatus::destHostUnreachable;
        }
    case type6PacketTooBig:
        return ipstatus::packetTooBig;
    case type6TimeExceeded:
        return code == 1 ? ipstatus::ttlExpiredReassembly : ipstatus::ttlExpiredTransit;
    case type6ParameterProblem:
        return ipstatus::parameterProblem;
    default:
        return ipstatus::generalFailure;
    }
}

bool isError(std::uint8_t type) {
    // A redirect is advice, not a failure: it is not among them.
    return type == typeDestinationUnreachable || type == typeSourceQuench ||
           type == typeTimeExceeded || type == typeParameterProblem;
}

std::uint32_t statusFromIcmpError(std::uint8_t type, std::uint8_t code) {
    switch (type) {
    case typeDestinationUnreachable:
        switch (code) {
        case 0:  // network
        case 6:  // network unknown
        case 9:  // network administratively prohibited
        case 11: // network unreachable for the type of service
            return ipstatus::destNetUnreachable;
        case 2:
            return ipstatus::destProtocolUnreachable;
        case 3:
            return ipstatus::destPortUnreachable;
        case 4: // fragmentation needed but "don't fragment" set
            return ipstatus::packetTooBig;
        case 5: // source route failed
            return ipstatus::badRoute;
        default: // host, host unknown, prohibited, precedence...
            return ipstatus::destHostUnreachable;
        }
    case typeTimeExceeded:
        return code == 1 ? ipstatus::ttlExpiredReassembly : ipstatus::ttlExpiredTransit;
    case typeParameterProblem:
        return ipstatus::parameterProblem;
    case typeSourceQuench:
        return ipstatus::sourceQuench;
    default:
        return ipstatus::generalFailure;
    }
}

} // namespace icmp
