#pragma once
// How the ping list can be sorted, and the order of two cells of each column. Sorting is a view
// order only: the host list, and so the refresh pass, keep the order hosts were added in.

#include <QString>

#include <optional>

struct PingListSort {
    int column = -1; // PingListView's column; -1: unsorted, rows in the order they were added
    Qt::SortOrder order = Qt::AscendingOrder;
    friend bool operator==(const PingListSort &, const PingListSort &) = default;
};

// The store's text of a sort order: "Ping ascending", "Name descending"; empty for unsorted.
QString sortSettingText(const PingListSort &sort);
// The sort order of a stored text; an empty text is unsorted, any text sortSettingText does not
// write is nullopt.
std::optional<PingListSort> parseSortSetting(const QString &text);

// Where a Ping text goes: round-trip times by their number, then failures ("Timed out",
// "Unreachable", "No reply"), then rows not measured yet ("0"). The last two stay last
// whichever way the column is sorted.
struct PingSortKey {
    enum Rank { Measured, Failed, NotMeasured } rank;
    quint32 roundTripMs = 0;
};
PingSortKey pingSortKey(const QString &pingText);

// Each below zero, zero or above zero as `a` comes before, with or after `b` in ascending
// order. Names as text under the user's locale, case aside; addresses as numbers, every IPv4
// address before every IPv6 one, byte by byte, then by zone; a text that is no address last.
int compareNames(const QString &a, const QString &b);
int compareAddresses(const QString &a, const QString &b);
