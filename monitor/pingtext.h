#pragma once
// The text of a ping-list row's Ping column.

#include <QString>

#include <cstdint>

// A row that has not been refreshed yet.
inline const QString NotRefreshedPingText = QStringLiteral("0");

// The text for one echo: its round-trip time as "31< ms" when it was answered; otherwise what
// went wrong, from the echo's status code: "Timed out", "Unreachable" (any destination
// unreachable) or "No reply". A failed echo has no round-trip time to show.
QString PingText(int replies, std::uint32_t roundTripMs, int status);
