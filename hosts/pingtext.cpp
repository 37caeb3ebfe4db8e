/*
 * Turns one echo's reply count, round-trip time and status into the Ping column's text, and gives
 * each text's widest form for sizing that column.
 */
#include "hosts/pingtext.h"

#include "ping/ipstatus.h"

namespace {
const QString timedOut = QStringLiteral("Timed out");
const QString unreachable = QStringLiteral("Unreachable");
const QString noReply = QStringLiteral("No reply");
} // namespace

QString pingText(int replies, std::uint32_t roundTripMs, int status) {
    // Any reply wins: the status is read only when no reply came.
    if (replies > 0)
        return QString::number(roundTripMs) + QStringLiteral("< ms");
    switch (static_cast<std::uint32_t>(status)) {
    case ipstatus::requestTimedOut:
        return timedOut;
    case ipstatus::destNetUnreachable:
    case ipstatus::destHostUnreachable:
    case ipstatus::destProtocolUnreachable:
    case ipstatus::destPortUnreachable:
        return unreachable;
    default:
        return noReply;
    }
}

QStringList widestPingTexts() {
    // 8888 stands for any four-digit round trip, giving "8888< ms".
    return {pingText(1, 8888, ipstatus::success), timedOut, unreachable, noReply};
}
