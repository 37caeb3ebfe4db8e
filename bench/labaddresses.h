#pragma once
// The addresses a bench fills the window with: consecutive ones from the first of a test
// network's range, which window_lab_report.sh makes answer.

#include <QString>
#include <QStringList>

#include <arpa/inet.h>

#include <cstdint>

// `count` addresses from `first` up, leaving out x.x.x.0 and x.x.x.255; none when `first` is
// no IPv4 address.
inline QStringList consecutiveAddresses(const QString &first, int count) {
    QStringList list;
    in_addr address{};
    if (inet_aton(first.toLatin1().constData(), &address) == 0)
        return list;
    for (std::uint32_t host = ntohl(address.s_addr); list.size() < count; ++host) {
        const std::uint32_t last = host & 0xFF;
        if (last == 0 || last == 255)
            continue; // leave out what reads like a network or broadcast address
        in_addr next{};
        next.s_addr = htonl(host);
        list.append(QString::fromLatin1(inet_ntoa(next)));
    }
    return list;
}
