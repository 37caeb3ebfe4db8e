#include "ping/hosttext.h"

#include "ping/ipstatus.h"

#include <QUrl>

#include <arpa/inet.h>
#include <net/if.h>

#include <algorithm>
#include <cstring>

namespace hosttext {

namespace {

// The C library's parsers stop at a NUL and take a blank and whatever follows it as the end:
// only a text of printable ASCII without blanks may reach them. Empty for any other text.
QByteArray printableAscii(QStringView text) {
    QByteArray ascii;
    ascii.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return {};
        ascii.append(static_cast<char>(c.unicode()));
    }
    return ascii;
}

bool isLinkLocal(const Ipv6Address &a) {
    return a.bytes[0] == 0xFE && (a.bytes[1] & 0xC0) == 0x80;
}

// The interface index of a zone: an interface's name, or its index in decimal digits.
std::uint32_t zoneIndex(const QByteArray &zone) {
    bool digits = false;
    const uint index = zone.toUInt(&digits, 10);
    if (digits && !zone.startsWith('+')) {
        char name[IF_NAMESIZE];
        return if_indextoname(index, name) ? index : 0;
    }
    return zone.size() < IF_NAMESIZE ? if_nametoindex(zone.constData()) : 0;
}

// An IPv6 text taken apart: the address, and the zone after a '%' as written.
struct Ipv6Text {
    Ipv6Address address;
    std::optional<QByteArray> zone;
};

std::optional<Ipv6Text> splitIpv6(QStringView text) {
    QByteArray ascii = printableAscii(text);
    if (ascii.startsWith('[') && ascii.endsWith(']'))
        ascii = ascii.mid(1, ascii.size() - 2);
    Ipv6Text parsed;
    const qsizetype percent = ascii.indexOf('%');
    if (percent >= 0) {
        parsed.zone = ascii.mid(percent + 1);
        ascii.truncate(percent);
    }
    if (ascii.isEmpty() || inet_pton(AF_INET6, ascii.constData(), parsed.address.bytes.data()) != 1)
        return std::nullopt;
    return parsed;
}

// Whether the resolver would read an ACE text as an address rather than a name: getaddrinfo
// takes every classic dotted form inet_aton takes. (No IPv6 text has an ACE form: ':' and
// '%' are no label characters.)
bool isDottedLiteral(const QByteArray &ace) {
    in_addr ipv4{};
    return inet_aton(ace.constData(), &ipv4) != 0;
}

} // namespace

std::uint32_t parseDotted(QStringView text) {
    const QByteArray ascii = printableAscii(text);
    in_addr address{};
    if (ascii.isEmpty() || inet_aton(ascii.constData(), &address) == 0)
        return INADDR_NONE;
    return address.s_addr;
}

std::optional<Ipv6Address> parseIpv6(QStringView text) {
    std::optional<Ipv6Text> parsed = splitIpv6(text);
    if (!parsed)
        return std::nullopt;
    Ipv6Address &address = parsed->address;
    if (parsed->zone) {
        char name[IF_NAMESIZE] = {};
        if (!isLinkLocal(address) || (address.scopeId = zoneIndex(*parsed->zone)) == 0 ||
            !if_indextoname(address.scopeId, name))
            return std::nullopt;
        address.zone = QString::fromLatin1(name);
    }
    return address;
}

std::optional<QString> missingInterface(QStringView text) {
    const std::optional<Ipv6Text> parsed = splitIpv6(text);
    if (!parsed || !parsed->zone || parsed->zone->isEmpty() || !isLinkLocal(parsed->address) ||
        zoneIndex(*parsed->zone) != 0)
        return std::nullopt;
    return QString::fromLatin1(*parsed->zone);
}

QString formatIpv6(const Ipv6Address &address) {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, address.bytes.data(), text, sizeof text);
    QString result = QString::fromLatin1(text);
    if (!address.zone.isEmpty())
        result += u'%' + address.zone;
    return result;
}

std::optional<std::uint32_t> mappedIpv4(const Ipv6Address &address) {
    constexpr std::array<std::uint8_t, 12> prefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (!std::equal(prefix.begin(), prefix.end(), address.bytes.begin()))
        return std::nullopt;
    std::uint32_t ipv4 = 0;
    std::memcpy(&ipv4, address.bytes.data() + 12, sizeof ipv4);
    return ipv4;
}

Family addressFamily(QStringView text) {
    if (parseDotted(text) != INADDR_NONE)
        return Family::IPv4;
    const std::optional<Ipv6Address> ipv6 = parseIpv6(text);
    if (!ipv6)
        return Family::None;
    return mappedIpv4(*ipv6) ? Family::IPv4 : Family::IPv6;
}

QString formatDotted(std::uint32_t address) {
    in_addr a{};
    a.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return QString::fromLatin1(text);
}

std::optional<std::uint32_t> parseDecimalDotted(QStringView text) {
    std::uint32_t address = 0; // host byte order until the end
    int parts = 0;
    for (const QStringView part : text.tokenize(u'.')) {
        if (++parts > 4 || part.isEmpty() || part.size() > 3)
            return std::nullopt;
        std::uint32_t value = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return std::nullopt;
        address = address << 8 | value;
    }
    if (parts != 4)
        return std::nullopt;
    return htonl(address);
}

std::optional<QString> canonicalAddress(QStringView text) {
    if (const std::optional<std::uint32_t> address = parseDecimalDotted(text))
        return formatDotted(*address);
    if (const std::optional<Ipv6Address> ipv6 = parseIpv6(text)) {
        const std::optional<std::uint32_t> ipv4 = mappedIpv4(*ipv6);
        return ipv4 ? formatDotted(*ipv4) : formatIpv6(*ipv6);
    }
    return std::nullopt;
}

QString canonicalTarget(const QString &text) {
    if (const std::optional<QString> address = canonicalAddress(text))
        return *address;
    const QList<QStringView> parts = QStringView(text).split(u'.');
    const bool fourRunsOfDigits =
        parts.size() == 4 && std::all_of(parts.begin(), parts.end(), [](QStringView part) {
            return !part.isEmpty() && std::all_of(part.begin(), part.end(),
                                                  [](QChar c) { return c >= u'0' && c <= u'9'; });
        });
    return fourRunsOfDigits ? QString() : text;
}

bool isHostAddress(std::uint32_t address) {
    return address != htonl(INADDR_ANY) && address != htonl(INADDR_BROADCAST);
}

bool isHostAddress(QStringView text) {
    const std::uint32_t dotted = parseDotted(text);
    if (dotted != INADDR_NONE)
        return isHostAddress(dotted);
    const std::optional<Ipv6Address> ipv6 = parseIpv6(text);
    if (!ipv6)
        return false;
    if (const std::optional<std::uint32_t> ipv4 = mappedIpv4(*ipv6))
        return isHostAddress(*ipv4);
    const bool unspecified =
        std::all_of(ipv6->bytes.begin(), ipv6->bytes.end(), [](std::uint8_t b) { return b == 0; });
    return !unspecified && ipv6->bytes[0] != 0xFF;
}

NameQuery nameQuery(const QString &text) {
    const QByteArray ace = QUrl::toAce(text);
    if (ace.isEmpty()) // empty, or not a host name (blanks, NULs, bad labels)
        return {{}, lookuperror::hostNotFound};
    // The dotted and IPv6 forms were parseDotted's and parseIpv6's to take; a text they refused
    // whose ACE form is still a dotted address (digits of another script) is no name either.
    if (isDottedLiteral(ace))
        return {{}, lookuperror::hostNotFound};
    return {ace, lookuperror::success};
}

} // namespace hosttext
