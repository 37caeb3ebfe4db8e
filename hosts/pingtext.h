#pragma once
// The text of a ping-list row's Ping column.

#include <QString>
#include <QStringList>

#include <cstdint>

// A row that has not been refreshed yet.
inline const QString notRefreshedPingText = QStringLiteral("0");

// The text for one echo: its round-trip time as "31< ms" when it was answered; otherwise what
// went wrong, from the echo's status code: "Timed out", "Unreachable" (any destination
// unreachable) or "No reply". A failed echo has no round-trip time to show.
QString pingText(int replies, std::uint32_t roundTripMs, int status);

// Every shape of text pingText gives, each at its widest (a round trip of four digits: the
// longest time-out is 4000 ms), for sizing the column that shows them.
QStringList widestPingTexts();
