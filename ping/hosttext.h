#pragma once
// How a target text is read, one way for the echo client, the ping component and the tests:
// a dotted address in the classic forms of inet_addr, else a host name, looked up in its ACE
// form.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>

namespace hosttext {

// The address of a text in one of the dotted forms of inet_addr ("a.b.c.d", "a.b.c", "a.b" or
// "a"; each part decimal, octal after a leading 0 or hexadecimal after 0x), in network byte
// order, else INADDR_NONE (as inet_addr, also for "255.255.255.255"). Unlike inet_addr, the
// whole text must be the address: a blank, a NUL or anything after the address makes it none.
std::uint32_t parseDotted(QStringView text);

// "a.b.c.d" for an address in network byte order.
QString formatDotted(std::uint32_t address);

// What to ask a resolver about a text that is no dotted address: the name in its ACE form, or,
// when the text cannot be a host name at all, the lookup error to report without asking.
struct NameQuery {
    QByteArray ace;          // empty when there is nothing to ask
    std::uint16_t error = 0; // a lookuperror code when ace is empty
};
NameQuery nameQuery(const QString &text);

} // namespace hosttext
