// The packet codec on its own: what counts as a reply, an error about our request, or junk.

#include "ping/icmppacket.h"
#include "ping/ipstatus.h"

#include <QTest>

#include <vector>

using Bytes = std::vector<std::uint8_t>;
using Kind = icmp::Message::Kind;
// QTest columns and QFETCH need these types registered with the meta-type system.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(Kind)

namespace {

// Payload of every echo built here, compared back against the parsed data fields.
const Bytes helloData = {'h', 'e', 'l', 'l', 'o'};

// The checksum covers its own field, so the field is zeroed before summing from icmpAt to the end.
// The result is then stored high byte first at icmpAt+2 and icmpAt+3.
void setChecksum(Bytes &packet, std::size_t icmpAt) {
    packet[icmpAt + 2] = packet[icmpAt + 3] = 0;
    const auto sum = icmp::checksum(std::span<const std::uint8_t>(packet).subspan(icmpAt));
    packet[icmpAt + 2] = static_cast<std::uint8_t>(sum >> 8);
    packet[icmpAt + 3] = static_cast<std::uint8_t>(sum);
}

// An IPv4 header with `optionWords` words of options, from 198.18.0.10 to 198.18.0.1.
Bytes ipHeader(std::size_t payload, int optionWords = 0, std::uint8_t protocol = 1,
               std::uint8_t destLast = 1) {
    // Header size in bytes. ip[0] packs version 4 into the high nibble and this size in 4-byte
    // words into the low one: optionWords 2 gives 28 bytes and 0x47.
    const std::size_t header = 20 + 4 * static_cast<std::size_t>(optionWords);
    Bytes ip(header, 0);
    ip[0] = static_cast<std::uint8_t>(0x40 | (header / 4));
    const std::size_t total = header + payload;
    // The total length is big-endian. ipPacket uses it both to ignore trailing padding and to spot
    // a packet cut short.
    ip[2] = static_cast<std::uint8_t>(total >> 8);
    ip[3] = static_cast<std::uint8_t>(total);
    // TTL 61, which ipPacket checks for in every parsed packet.
    ip[8] = 61;
    ip[9] = protocol;
    ip[12] = 198, ip[13] = 18, ip[14] = 0, ip[15] = 10;
    // Quoted headers pass 99 here, so a test can tell the quoted destination from the outer
    // header's .1.
    ip[16] = 198, ip[17] = 18, ip[18] = 0, ip[19] = destLast;
    return ip;
}

Bytes echoReply(std::uint16_t id, std::uint16_t seq, const Bytes &data = helloData) {
    Bytes icmp = icmp::buildEchoRequest(id, seq, data);
    // The type is part of the checksum, so switching from request to reply needs the checksum
    // recomputed.
    icmp[0] = icmp::typeEchoReply;
    setChecksum(icmp, 0);
    return icmp;
}

Bytes concat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An ICMP error quoting `quoted` (an IP header and the start of what followed it).
Bytes errorAbout(std::uint8_t type, std::uint8_t code, const Bytes &quoted) {
    // Eight-byte error header: type, code, two checksum bytes and four zero bytes, followed by the
    // quote.
    Bytes icmp = concat(Bytes{type, code, 0, 0, 0, 0, 0, 0}, quoted);
    setChecksum(icmp, 0);
    return icmp;
}

Bytes quotedEchoRequest(std::uint16_t id, std::uint16_t seq, int optionWords = 0) {
    const Bytes request = icmp::buildEchoRequest(id, seq, helloData);
    // The quote keeps only the first 8 ICMP bytes, as IPv4 errors may, while its header's total
    // length still states the full request size.
    return concat(ipHeader(request.size(), optionWords, 1, 99),
                  Bytes(request.begin(), request.begin() + 8));
}

// An IPv6 header from fd5a:1::1 to fd5a:1::(destLast), before `payload` bytes.
Bytes ip6Header(std::size_t payload, std::uint8_t nextHeader = 58, std::uint8_t destLast = 0x99) {
    // Fixed 40-byte header with version 6 in the top nibble, payload length at bytes 4–5, next
    // header at 6 (58 is ICMPv6) and hop limit at 7.
    Bytes ip(40, 0);
    ip[0] = 0x60;
    ip[4] = static_cast<std::uint8_t>(payload >> 8);
    ip[5] = static_cast<std::uint8_t>(payload);
    ip[6] = nextHeader;
    ip[7] = 64;
    ip[8] = 0xfd, ip[9] = 0x5a, ip[11] = 1, ip[23] = 1;
    ip[24] = 0xfd, ip[25] = 0x5a, ip[27] = 1, ip[39] = destLast;
    return ip;
}

Bytes quotedEcho6Request(std::uint16_t id, std::uint16_t seq) {
    const Bytes request = icmp::buildEcho6Request(id, seq, helloData);
    // Unlike the IPv4 quote, this quotes the whole request, payload included.
    return concat(ip6Header(request.size()), request);
}

Bytes echo6Reply(std::uint16_t id, std::uint16_t seq) {
    Bytes icmp = icmp::buildEcho6Request(id, seq, helloData);
    // No checksum is recomputed, because ICMPv6 checksums are left to the kernel and parseIcmp6
    // does not judge them.
    icmp[0] = icmp::type6EchoReply;
    return icmp;
}

} // namespace

class TestIcmpPacket : public QObject {
    Q_OBJECT
private slots:
    void checksum() {
        // The worked example of RFC 1071, and the odd-length rule.
        const Bytes rfc = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
        // Summing the example's words gives 0xddf2, and the checksum is its complement.
        QCOMPARE(icmp::checksum(rfc), std::uint16_t(~0xddf2 & 0xFFFF));
        // An odd last byte counts as the high half of a word: 0x01 sums as 0x0100. An empty input
        // sums to 0, whose complement is 0xFFFF.
        QCOMPARE(icmp::checksum(Bytes{0x01}), std::uint16_t(~0x0100 & 0xFFFF));
        QCOMPARE(icmp::checksum(Bytes{}), std::uint16_t(0xFFFF));
    }

    void requestRoundTrip() {
        const Bytes request = icmp::buildEchoRequest(0xBEEF, 0x0102, helloData);
        QCOMPARE(request.size(), 8 + helloData.size());
        QCOMPARE(request[0], icmp::typeEchoRequest);
        // A message that carries a correct checksum sums to 0.
        QCOMPARE(icmp::checksum(request), std::uint16_t(0));
        // A bare ICMP request with no IP header is accepted as a quote, the form ping sockets
        // give, and yields kind Error with its identifier and sequence.
        const auto quoted = icmp::parseQuotedRequest(request);
        QCOMPARE(quoted.kind, Kind::Error);
        QCOMPARE(quoted.identifier, std::uint16_t(0xBEEF));
        QCOMPARE(quoted.sequence, std::uint16_t(0x0102));
    }

    void ipPacket_data() {
        QTest::addColumn<Bytes>("packet");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("checksumOk");
        QTest::addColumn<int>("sequence");

        const Bytes reply = echoReply(7, 3);
        QTest::newRow("echo reply")
            << concat(ipHeader(reply.size()), reply) << Kind::EchoReply << true << 3;
        QTest::newRow("IP options are skipped")
            << concat(ipHeader(reply.size(), 2), reply) << Kind::EchoReply << true << 3;
        Bytes corrupt = concat(ipHeader(reply.size()), reply);
        // Offset 20 + 2 is the ICMP checksum's high byte. The message is still classed, and only
        // checksumOk turns false.
        corrupt[20 + 2] ^= 0xFF; // the checksum field
        QTest::newRow("bad checksum") << corrupt << Kind::EchoReply << false << 3;
        Bytes padded = concat(concat(ipHeader(reply.size()), reply), Bytes{0, 0, 0});
        QTest::newRow("trailing padding beyond the total length is ignored")
            << padded << Kind::EchoReply << true << 3;

        const Bytes unreachable = errorAbout(3, 1, quotedEchoRequest(7, 3));
        QTest::newRow("host unreachable about our echo")
            << concat(ipHeader(unreachable.size()), unreachable) << Kind::Error << true << 3;
        // Three option words make the quoted header 32 bytes, so the echo header can only be found
        // through the quoted header's own length. Sequence 4 proves it was read from there.
        const Bytes withOptions = errorAbout(11, 0, quotedEchoRequest(7, 4, 3));
        QTest::newRow("quoted header with options")
            << concat(ipHeader(withOptions.size()), withOptions) << Kind::Error << true << 4;
        Bytes udp = quotedEchoRequest(7, 3);
        // Offset 9 is the quoted protocol; 17 is UDP, so the error concerns no echo of ours and
        // becomes Other.
        udp[9] = 17;
        const Bytes aboutUdp = errorAbout(3, 3, udp);
        QTest::newRow("error about a UDP datagram")
            << concat(ipHeader(aboutUdp.size()), aboutUdp) << Kind::Other << true << 0;
        Bytes cut = quotedEchoRequest(7, 3);
        // Dropping 4 bytes leaves only half of the 8 quoted ICMP bytes, too little to reach the
        // sequence.
        cut.resize(cut.size() - 4);
        const Bytes shortQuote = errorAbout(3, 1, cut);
        QTest::newRow("quote too short for the echo header")
            << concat(ipHeader(shortQuote.size()), shortQuote) << Kind::Other << true << 0;
        // Type 5 quotes our echo yet is not classed as an error about it.
        const Bytes redirect = errorAbout(5, 1, quotedEchoRequest(7, 3));
        QTest::newRow("a redirect is no failure")
            << concat(ipHeader(redirect.size()), redirect) << Kind::Other << true << 0;

        QTest::newRow("empty") << Bytes{} << Kind::Malformed << false << 0;
        // One byte short of the 20-byte minimum header.
        QTest::newRow("short IP header") << Bytes(19, 0x45) << Kind::Malformed << false << 0;
        Bytes v6 = concat(ipHeader(reply.size()), reply);
        // Version nibble 6 under the IPv4 parser.
        v6[0] = 0x65;
        QTest::newRow("not IPv4") << v6 << Kind::Malformed << false << 0;
        Bytes longHeader = concat(ipHeader(reply.size()), reply);
        // Length nibble 15 claims 15 × 4 = 60 header bytes in a 33-byte packet.
        longHeader[0] = 0x4F; // 60-byte header in a 33-byte packet
        longHeader.resize(33);
        QTest::newRow("header length beyond the packet")
            << longHeader << Kind::Malformed << false << 0;
        // Unlike the padding row, the header claims 100 more bytes than are present.
        Bytes longTotal = concat(ipHeader(reply.size() + 100), reply);
        QTest::newRow("total length beyond the packet")
            << longTotal << Kind::Malformed << false << 0;
        QTest::newRow("not ICMP") << concat(ipHeader(reply.size(), 0, 17), reply) << Kind::Malformed
                                  << false << 0;
        // Three bytes cannot hold the 8-byte ICMP header.
        const Bytes stub = {0, 0, 0};
        QTest::newRow("ICMP shorter than its header")
            << concat(ipHeader(stub.size()), stub) << Kind::Malformed << false << 0;
    }

    void ipPacket() {
        QFETCH(Bytes, packet);
        QFETCH(Kind, kind);
        QFETCH(bool, checksumOk);
        QFETCH(int, sequence);
        const auto m = icmp::parseIpPacket(packet);
        QCOMPARE(m.kind, kind);
        // A malformed result carries nothing else worth checking.
        if (kind == Kind::Malformed)
            return;
        QCOMPARE(m.checksumOk, checksumOk);
        // TTL and source come from the outer header, even for errors.
        QCOMPARE(m.ttl, std::uint8_t(61));
        const std::uint8_t from[4] = {198, 18, 0, 10};
        QCOMPARE(std::memcmp(&m.source, from, 4), 0);
        if (kind == Kind::EchoReply) {
            QCOMPARE(m.identifier, std::uint16_t(7));
            QCOMPARE(int(m.sequence), sequence);
            QVERIFY(std::ranges::equal(m.data, helloData));
        } else if (kind == Kind::Error) {
            QCOMPARE(m.identifier, std::uint16_t(7));
            QCOMPARE(int(m.sequence), sequence);
            const std::uint8_t to[4] = {198, 18, 0, 99};
            // The quoted destination comes from the quoted header (.99), not from the outer one
            // (.1).
            QCOMPARE(std::memcmp(&m.quotedDestination, to, 4), 0);
        }
    }

    void icmpWithoutIpHeader() {
        const Bytes reply = echoReply(1, 2);
        auto m = icmp::parseIcmp(reply);
        QCOMPARE(m.kind, Kind::EchoReply);
        QVERIFY(m.checksumOk);
        QCOMPARE(m.sequence, std::uint16_t(2));
        // A request is not a reply, so it is Other. The 7-byte message is one short of the ICMP
        // header.
        QCOMPARE(icmp::parseIcmp(icmp::buildEchoRequest(1, 2, helloData)).kind, Kind::Other);
        QCOMPARE(icmp::parseIcmp(Bytes(7, 0)).kind, Kind::Malformed);
    }

    void quotedRequest() {
        // Raw sockets quote the IP header too; ping sockets only the ICMP message.
        auto m = icmp::parseQuotedRequest(quotedEchoRequest(9, 5, 1));
        QCOMPARE(m.kind, Kind::Error);
        QCOMPARE(m.sequence, std::uint16_t(5));
        // Nonzero only if the quoted header, with its option word, was parsed.
        QVERIFY(m.quotedDestination != 0);
        // A reply is no quoted request, and three bytes that claim a 20-byte header are too short.
        QCOMPARE(icmp::parseQuotedRequest(echoReply(9, 5)).kind, Kind::Malformed);
        QCOMPARE(icmp::parseQuotedRequest(Bytes{0x45, 0, 0}).kind, Kind::Malformed);
    }

    // ICMPv6 comes without an IP header on both socket kinds; the kernel checks checksums.
    void icmp6Message_data() {
        QTest::addColumn<Bytes>("message");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("sequence");
        Bytes badChecksum = echo6Reply(7, 3);
        // Spoils the checksum, yet the row still expects EchoReply with checksumOk true.
        badChecksum[2] = 0x55;
        QTest::newRow("echo reply") << echo6Reply(7, 3) << Kind::EchoReply << 3;
        QTest::newRow("checksum is the kernel's to check") << badChecksum << Kind::EchoReply << 3;
        QTest::newRow("our own request")
            << icmp::buildEcho6Request(7, 3, helloData) << Kind::Other << 0;
        QTest::newRow("an IPv4 echo reply")
            << echoReply(7, 3) << Kind::Other << 0; // type 0 means nothing in ICMPv6
        QTest::newRow("address unreachable about our echo")
            << errorAbout(1, 3, quotedEcho6Request(7, 3)) << Kind::Error << 3;
        QTest::newRow("packet too big about our echo")
            << errorAbout(2, 0, quotedEcho6Request(7, 4)) << Kind::Error << 4;
        QTest::newRow("hop limit exceeded about our echo")
            << errorAbout(3, 0, quotedEcho6Request(7, 5)) << Kind::Error << 5;
        Bytes udp = quotedEcho6Request(7, 3);
        // Offset 6 is the quoted next-header field; 17 turns the quote into one about UDP.
        udp[6] = 17;
        QTest::newRow("error about a UDP datagram") << errorAbout(1, 4, udp) << Kind::Other << 0;
        Bytes cut = quotedEcho6Request(7, 3);
        // The quote is 40 + 13 = 53 bytes, and cutting 6 leaves 47, one short of the 40-byte
        // header plus the 8-byte echo header.
        cut.resize(cut.size() - helloData.size() - 1);
        QTest::newRow("quote too short for the echo header")
            << errorAbout(1, 3, cut) << Kind::Other << 0;
        QTest::newRow("quote shorter than an IPv6 header")
            << errorAbout(1, 3, Bytes(39, 0x60)) << Kind::Other << 0;
        QTest::newRow("a redirect is no failure")
            << errorAbout(137, 0, quotedEcho6Request(7, 3)) << Kind::Other << 0;
        // Type 129, the ICMPv6 echo reply, in only 7 bytes.
        QTest::newRow("shorter than its header") << Bytes(7, 129) << Kind::Malformed << 0;
        QTest::newRow("empty") << Bytes{} << Kind::Malformed << 0;
    }

    void icmp6Message() {
        QFETCH(Bytes, message);
        QFETCH(Kind, kind);
        QFETCH(int, sequence);
        const auto m = icmp::parseIcmp6(message);
        QCOMPARE(m.kind, kind);
        if (kind == Kind::EchoReply) {
            QVERIFY(m.checksumOk);
            QCOMPARE(m.identifier, std::uint16_t(7));
            QCOMPARE(int(m.sequence), sequence);
            QVERIFY(std::ranges::equal(m.data, helloData));
        } else if (kind == Kind::Error) {
            QCOMPARE(m.identifier, std::uint16_t(7));
            QCOMPARE(int(m.sequence), sequence);
            // Byte 0 and byte 15 match fd5a:1::99 from the quoted IPv6 header.
            QCOMPARE(m.quotedDestination6[0], std::uint8_t(0xfd));
            QCOMPARE(m.quotedDestination6[15], std::uint8_t(0x99));
        }
    }

    void quotedRequest6() {
        // Raw sockets quote the IPv6 header too; ping sockets only the ICMPv6 message.
        auto m = icmp::parseQuotedRequest6(quotedEcho6Request(9, 5));
        QCOMPARE(m.kind, Kind::Error);
        QCOMPARE(m.sequence, std::uint16_t(5));
        QCOMPARE(m.quotedDestination6[15], std::uint8_t(0x99));
        // A bare ICMPv6 request, as a ping socket quotes it, is read too.
        m = icmp::parseQuotedRequest6(icmp::buildEcho6Request(9, 6, helloData));
        QCOMPARE(m.kind, Kind::Error);
        QCOMPARE(m.identifier, std::uint16_t(9));
        QCOMPARE(m.sequence, std::uint16_t(6));
        // An IPv4 request and an ICMPv6 reply are not IPv6 quoted requests, and 3 bytes are too
        // short.
        QCOMPARE(icmp::parseQuotedRequest6(icmp::buildEchoRequest(9, 5, helloData)).kind,
                 Kind::Malformed);
        QCOMPARE(icmp::parseQuotedRequest6(echo6Reply(9, 5)).kind, Kind::Malformed);
        QCOMPARE(icmp::parseQuotedRequest6(Bytes{0x60, 0, 0}).kind, Kind::Malformed);
    }

    // ICMPv6 errors get the codes IPv4 has for the same failures.
    void status_data() {
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        // Each helper starts a row with its ipv6 flag and returns the row, so the remaining
        // columns can be streamed onto it.
        const auto ipv4Row = [](const char *name) -> QTestData & {
            return QTest::newRow(name) << false;
        };
        const auto ipv6Row = [](const char *name) -> QTestData & {
            return QTest::newRow(name) << true;
        };
        ipv4Row("net unreachable") << 3 << 0 << 11002;
        ipv4Row("host unreachable") << 3 << 1 << 11003;
        ipv4Row("protocol unreachable") << 3 << 2 << 11004;
        ipv4Row("port unreachable") << 3 << 3 << 11005;
        ipv4Row("fragmentation needed") << 3 << 4 << 11009;
        ipv4Row("host prohibited") << 3 << 10 << 11003;
        ipv4Row("TTL expired in transit") << 11 << 0 << 11013;
        ipv4Row("reassembly time exceeded") << 11 << 1 << 11014;
        ipv4Row("parameter problem") << 12 << 0 << 11015;
        ipv4Row("source quench") << 4 << 0 << 11016;
        // Any type not listed falls to 11050 in both families.
        ipv4Row("anything else") << 42 << 0 << 11050;
        ipv6Row("IPv6: no route") << 1 << 0 << 11002;
        // Administratively prohibited maps like the IPv4 protocol unreachable (11004), while the
        // IPv4 host-prohibited row maps to host unreachable.
        ipv6Row("IPv6: administratively prohibited") << 1 << 1 << 11004;
        ipv6Row("IPv6: beyond scope") << 1 << 2 << 11002;
        ipv6Row("IPv6: address unreachable") << 1 << 3 << 11003;
        ipv6Row("IPv6: port unreachable") << 1 << 4 << 11005;
        ipv6Row("IPv6: source address failed policy") << 1 << 5 << 11004;
        ipv6Row("IPv6: reject route") << 1 << 6 << 11004;
        // An unknown destination-unreachable code gets the same status as address unreachable.
        ipv6Row("IPv6: unknown code") << 1 << 9 << 11003;
        ipv6Row("IPv6: packet too big") << 2 << 0 << 11009;
        ipv6Row("IPv6: hop limit exceeded") << 3 << 0 << 11013;
        ipv6Row("IPv6: reassembly time exceeded") << 3 << 1 << 11014;
        ipv6Row("IPv6: parameter problem") << 4 << 1 << 11015;
        ipv6Row("IPv6: anything else") << 42 << 0 << 11050;
    }

    void status() {
        QFETCH(bool, ipv6);
        QFETCH(int, type);
        QFETCH(int, code);
        QFETCH(int, status);
        // Both functions share a signature, so the conditional yields one function pointer.
        const auto statusOf = ipv6 ? icmp::statusFromIcmp6Error : icmp::statusFromIcmpError;
        QCOMPARE(int(statusOf(std::uint8_t(type), std::uint8_t(code))), status);
    }
};

QTEST_GUILESS_MAIN(TestIcmpPacket)
#include "tst_icmppacket.moc"
