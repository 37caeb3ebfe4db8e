#include "ping/icmppacket.h"

#include "ping/ipstatus.h"

namespace icmp {
namespace {

std::uint16_t Read16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// Addresses stay in network byte order: the bytes are copied as they are.
std::uint32_t ReadAddress(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint32_t a = 0;
    auto *out = reinterpret_cast<std::uint8_t *>(&a);
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = b[at + i];
    return a;
}

bool IsError(std::uint8_t type) {
    // A redirect is advice, not a failure: it is not among them.
    return type == kDestinationUnreachable || type == kSourceQuench || type == kTimeExceeded ||
           type == kParameterProblem;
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
bool ParseIpHeader(std::span<const std::uint8_t> b, bool trustTotalLength, IpHeader &ip) {
    if (b.size() < kMinIpHeaderSize || (b[0] >> 4) != 4)
        return false;
    ip.headerLength = static_cast<std::size_t>(b[0] & 0x0F) * 4;
    ip.totalLength = Read16(b, 2);
    if (ip.headerLength < kMinIpHeaderSize || ip.headerLength > b.size())
        return false;
    if (trustTotalLength && (ip.totalLength < ip.headerLength || ip.totalLength > b.size()))
        return false;
    ip.ttl = b[8];
    ip.protocol = b[9];
    ip.source = ReadAddress(b, 12);
    ip.destination = ReadAddress(b, 16);
    return true;
}

// The first 8 bytes of a quoted echo request: all an ICMP error is obliged to carry.
Message QuotedEcho(std::span<const std::uint8_t> icmp) {
    Message m;
    if (icmp.size() < kHeaderSize || icmp[0] != kEchoRequest)
        return m;
    m.kind = Message::Kind::Error;
    m.identifier = Read16(icmp, 4);
    m.sequence = Read16(icmp, 6);
    return m;
}

} // namespace

std::uint16_t Checksum(std::span<const std::uint8_t> bytes) {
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

std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                                           std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> packet(kHeaderSize + data.size());
    packet[0] = kEchoRequest;
    packet[4] = static_cast<std::uint8_t>(identifier >> 8);
    packet[5] = static_cast<std::uint8_t>(identifier);
    packet[6] = static_cast<std::uint8_t>(sequence >> 8);
    packet[7] = static_cast<std::uint8_t>(sequence);
    std::copy(data.begin(), data.end(), packet.begin() + kHeaderSize);
    const std::uint16_t sum = Checksum(packet);
    packet[2] = static_cast<std::uint8_t>(sum >> 8);
    packet[3] = static_cast<std::uint8_t>(sum);
    return packet;
}

Message ParseIcmp(std::span<const std::uint8_t> icmp) {
    Message m;
    if (icmp.size() < kHeaderSize)
        return m;
    m.type = icmp[0];
    m.code = icmp[1];
    m.checksumOk = Checksum(icmp) == 0;
    if (m.type == kEchoReply && m.code == 0) {
        m.kind = Message::Kind::EchoReply;
        m.identifier = Read16(icmp, 4);
        m.sequence = Read16(icmp, 6);
        m.data = icmp.subspan(kHeaderSize);
    } else {
        m.kind = Message::Kind::Other;
    }
    return m;
}

Message ParseIpPacket(std::span<const std::uint8_t> packet) {
    IpHeader ip;
    if (!ParseIpHeader(packet, true, ip) || ip.protocol != 1)
        return {};
    const auto icmp = packet.subspan(ip.headerLength, ip.totalLength - ip.headerLength);
    Message m = ParseIcmp(icmp);
    m.source = ip.source;
    m.ttl = ip.ttl;
    if (m.kind != Message::Kind::Other || !IsError(m.type))
        return m;

    // An error quotes the offending datagram's IP header and at least 8 bytes after it.
    IpHeader quoted;
    const auto quote = icmp.subspan(kHeaderSize);
    if (!ParseIpHeader(quote, false, quoted) || quoted.protocol != 1)
        return m;
    const Message echo = QuotedEcho(quote.subspan(quoted.headerLength));
    if (echo.kind != Message::Kind::Error)
        return m;
    m.kind = Message::Kind::Error;
    m.identifier = echo.identifier;
    m.sequence = echo.sequence;
    m.quotedDestination = quoted.destination;
    return m;
}

Message ParseQuotedRequest(std::span<const std::uint8_t> quoted) {
    IpHeader ip;
    if (!quoted.empty() && (quoted[0] >> 4) == 4 && ParseIpHeader(quoted, false, ip)) {
        if (ip.protocol != 1)
            return {};
        Message m = QuotedEcho(quoted.subspan(ip.headerLength));
        m.quotedDestination = ip.destination;
        return m;
    }
    return QuotedEcho(quoted);
}

std::uint32_t StatusFromIcmpError(std::uint8_t type, std::uint8_t code) {
    using namespace ipstatus;
    switch (type) {
    case kDestinationUnreachable:
        switch (code) {
        case 0:  // network
        case 6:  // network unknown
        case 9:  // network administratively prohibited
        case 11: // network unreachable for the type of service
            return DestNetUnreachable;
        case 2:
            return DestProtocolUnreachable;
        case 3:
            return DestPortUnreachable;
        case 4: // fragmentation needed but "don't fragment" set
            return PacketTooBig;
        case 5: // source route failed
            return BadRoute;
        default: // host, host unknown, prohibited, precedence...
            return DestHostUnreachable;
        }
    case kTimeExceeded:
        return code == 1 ? TtlExpiredReassembly : TtlExpiredTransit;
    case kParameterProblem:
        return ParameterProblem;
    case kSourceQuench:
        return SourceQuench;
    default:
        return GeneralFailure;
    }
}

} // namespace icmp
