#include "ping/hosttext.h"

#include "ping/ipstatus.h"

#include <QHostAddress>
#include <QUrl>

#include <arpa/inet.h>

#include <algorithm>

namespace hosttext {

std::uint32_t parseDotted(QStringView text) {
    // inet_aton reads the classic forms but stops at a NUL and takes a blank and whatever
    // follows it as the end: only a text of printable ASCII without blanks reaches it.
    QByteArray ascii;
    ascii.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return INADDR_NONE;
        ascii.append(static_cast<char>(c.unicode()));
    }
    in_addr address{};
    if (ascii.isEmpty() || inet_aton(ascii.constData(), &address) == 0)
        return INADDR_NONE;
    return address.s_addr;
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

QString canonicalTarget(const QString &text) {
    if (const std::optional<std::uint32_t> address = parseDecimalDotted(text))
        return formatDotted(*address);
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

NameQuery nameQuery(const QString &text) {
    const QByteArray ace = QUrl::toAce(text);
    // Qt's resolver answers address literals itself, and leniently (" 1.2.3.4" is 1.2.3.4 to
    // it). The dotted forms were parseDotted's to take; any other literal is no name to ask
    // about, and an IPv6 one is a target without an IPv4 address.
    QHostAddress literal;
    if (literal.setAddress(ace.isEmpty() ? text : QString::fromLatin1(ace))) {
        return {{},
                literal.protocol() == QAbstractSocket::IPv6Protocol ? lookuperror::noData
                                                                    : lookuperror::hostNotFound};
    }
    if (ace.isEmpty()) // empty, or not a host name (blanks, NULs, bad labels)
        return {{}, lookuperror::hostNotFound};
    return {ace, lookuperror::success};
}

} // namespace hosttext
