#pragma once
// How a target text is read, one way for the echo client, the ping component and the tests:
// a dotted address in the classic forms of inet_addr, else an IPv6 address, else a host name,
// looked up in its ACE form. The window reads four decimal parts as people write them and an
// IPv6 address in its canonical text (canonicalTarget) before handing a text on.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace hosttext {

// The address of a text in one of the dotted forms of inet_addr ("a.b.c.d", "a.b.c", "a.b" or
// "a"; each part decimal, octal after a leading 0 or hexadecimal after 0x), in network byte
// order, else INADDR_NONE (as inet_addr, also for "255.255.255.255"). Unlike inet_addr, the
// whole text must be the address: a blank, a NUL or anything after the address makes it none.
std::uint32_t parseDotted(QStringView text);

// "a.b.c.d" for an address in network byte order.
QString formatDotted(std::uint32_t address);

// The address of four decimal numbers 0-255 of one to three digits separated by dots, in
// network byte order: "10.91.0.013" is 10.91.0.13, a leading zero is no octal sign here, as
// people write addresses. nullopt for any other text.
std::optional<std::uint32_t> parseDecimalDotted(QStringView text);

// An IPv6 address with its zone: the interface it is reached through, as an index (0 for
// none) and by its name ("lo"), which the text keeps however the zone was written.
struct Ipv6Address {
    std::array<std::uint8_t, 16> bytes{};
    std::uint32_t scopeId = 0;
    QString zone;
    bool operator==(const Ipv6Address &) const = default;
};

// An IPv6 address in any form inet_pton takes ("fd5a:1::10", "FD5A:1:0:0:0:0:0:10",
// "::ffff:1.2.3.4"), alone or in [brackets], with a zone after a '%' (an interface's name or
// index) on a link-local address (fe80::/10) only; an interface the system does not know, a
// zone on any other address, blanks or anything else make it none. "%lo", "%1" and "%01" are
// one zone, named as if_indextoname names it, so that one host has one text.
std::optional<Ipv6Address> parseIpv6(QStringView text);

// The zone of a text that would be a link-local IPv6 address but for its zone, which names no
// interface of this machine ("wlp2s0" for "fe80::1%wlp2s0" once that adapter is gone); nullopt
// for any other text.
std::optional<QString> missingInterface(QStringView text);

// The address's canonical text (RFC 5952, as inet_ntop writes it: lower case, the longest run
// of zero groups as "::"), with its zone after a '%'.
QString formatIpv6(const Ipv6Address &address);

// The IPv4 address an IPv4-mapped address (::ffff:a.b.c.d) stands for, in network byte order.
// Such an address is taken as that IPv4 host: no ICMPv6 echo can reach it.
std::optional<std::uint32_t> mappedIpv4(const Ipv6Address &address);

enum class Family { None, IPv4, IPv6 };

// Which kind of address a text is: IPv4 for the classic dotted forms and IPv4-mapped IPv6
// addresses, IPv6 for the other IPv6 forms, None for anything else (a name, a bad text).
Family addressFamily(QStringView text);

// The canonical text of an address as people write one: four decimal parts (parseDecimalDotted)
// as "a.b.c.d", an IPv6 form as formatIpv6 writes it (an IPv4-mapped one as its IPv4 address);
// nullopt for any other text (a name, the other classic dotted forms).
std::optional<QString> canonicalAddress(QStringView text);

// What the window looks up for a typed target: four decimal parts in their canonical form
// ("10.91.0.13" for "10.91.0.013"), or empty when four runs of digits make no address
// ("10.0.0.256", "10.0.0.0377"), so that they are never read in octal instead; an IPv6 address
// in its canonical text (formatIpv6; an IPv4-mapped one as its IPv4 address); any other text
// (a name, the other classic forms, a text no address can be) as it is.
QString canonicalTarget(const QString &text);

// Whether an address can be a host to watch: 0.0.0.0 (this computer, for whatever answers) and
// 255.255.255.255 (everyone on the link) are none.
bool isHostAddress(std::uint32_t address);
// The same for an address text of either kind (a classic dotted form or an IPv6 form): of
// IPv6, the unspecified address :: and multicast addresses (ff00::/8) are none. A text that is
// no address is none.
bool isHostAddress(QStringView text);

// What to ask a resolver about a text that is no dotted address: the name in its ACE form, or,
// when the text cannot be a host name at all, the lookup error to report without asking.
struct NameQuery {
    QByteArray ace;          // empty when there is nothing to ask
    std::uint16_t error = 0; // a lookuperror code when ace is empty
};
NameQuery nameQuery(const QString &text);

} // namespace hosttext
