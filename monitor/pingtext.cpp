#include "monitor/pingtext.h"

#include "ping/ipstatus.h"

QString PingText(int replies, std::uint32_t roundTripMs, int status) {
    if (replies > 0)
        return QString::number(roundTripMs) + QStringLiteral("< ms");
    switch (static_cast<std::uint32_t>(status)) {
    case ipstatus::RequestTimedOut:
        return QStringLiteral("Timed out");
    case ipstatus::DestNetUnreachable:
    case ipstatus::DestHostUnreachable:
    case ipstatus::DestProtocolUnreachable:
    case ipstatus::DestPortUnreachable:
        return QStringLiteral("Unreachable");
    default:
        return QStringLiteral("No reply");
    }
}
