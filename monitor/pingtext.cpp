/*
 * Maps one echo's outcome to the Ping column's text: any reply gives the round-trip time,
 * otherwise the status code picks one of three failure words.
 */
#include "monitor/pingtext.h"

#include "ping/ipstatus.h"

QString PingText(int replies, std::uint32_t roundTripMs, int status) {
    if (replies > 0)
        return QString::number(roundTripMs) + QStringLiteral("< ms");
    switch (static_cast<std::uint32_t>(status)) {
    case ipstatus::requestTimedOut:
        return QStringLiteral("Timed out");
    case ipstatus::destNetUnreachable:
    case ipstatus::destHostUnreachable:
    case ipstatus::destProtocolUnreachable:
    case ipstatus::destPortUnreachable:
        return QStringLiteral("Unreachable");
    default:
        return QStringLiteral("No reply");
    }
}
