#pragma once
// How a target text is read, one way for the echo client, the ping component and the tests:
// a dotted address in the classic forms of inet_addr, else a host name, looked up in its ACE
// form. The window reads four decimal parts as people write them (canonicalTarget) before
// handing a text on.

#include <QByteArray>
#include <QString>
#include <QStringView>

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

// What the window looks up for a typed target: four decimal parts in their canonical form
// ("10.91.0.13" for "10.91.0.013"), or empty when four runs of digits make no address
// ("10.0.0.256", "10.0.0.0377"), so that they are never read in octal instead; any other text
// (a name, the other classic forms) as it is.
QString canonicalTarget(const QString &text);

// Whether an address can be a host to watch: 0.0.0.0 (this computer, for whatever answers) and
// 255.255.255.255 (everyone on the link) are none.
bool isHostAddress(std::uint32_t address);

// What to ask a resolver about a text that is no dotted address: the name in its ACE form, or,
// when the text cannot be a host name at all, the lookup error to report without asking.
struct NameQuery {
    QByteArray ace;          // empty when there is nothing to ask
    std::uint16_t error = 0; // a lookuperror code when ace is empty
};
NameQuery nameQuery(const QString &text);

} // namespace hosttext
