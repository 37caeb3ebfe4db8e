#pragma once
// Every echo since the program started, for "Export Ping Log...": the record a player can show
// an internet provider. Only the latest echoes are kept so a week-long run stays small.

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

class QIODevice;

struct PingLogEntry {
    // Best in UTC (QDateTime::currentDateTimeUtc()): a local time costs a few µs to make, and
    // the export writes local time anyway.
    QDateTime when;
    QString name;
    QString address;
    bool answered = false;
    quint32 roundTripMs = 0; // meaningful only when answered
    QString result;          // "ok", "Timed out", "Unreachable" or "No reply"
};

class PingLog {
public:
    // About 100 bytes an echo (names and addresses are shared with the rows), so about 20 MB;
    // at a pass every 6 s that is a whole day of 13 hosts.
    static constexpr qsizetype defaultCapacity = 200000;

    explicit PingLog(qsizetype capacity = defaultCapacity);

    // When full, the oldest echo makes room.
    void append(PingLogEntry entry);

    qsizetype size() const { return m_entries.size(); }
    qsizetype capacity() const { return m_capacity; }
    // How many echoes were pushed out since the start.
    quint64 dropped() const { return m_dropped; }
    // 0 is the oldest echo kept, size() - 1 the newest.
    const PingLogEntry &at(qsizetype i) const;

    // RFC 4180 CSV in UTF-8 without a byte order mark, oldest echo first. A first comment line
    // says how many echoes were dropped, when any were; then the header
    // "time,name,address,round_trip_ms,result". Throws std::runtime_error when `out` fails.
    void writeCsv(QIODevice &out) const;

private:
    QList<PingLogEntry> m_entries; // grows to m_capacity, then a ring starting at m_oldest
    qsizetype m_capacity;
    qsizetype m_oldest = 0;
    quint64 m_dropped = 0;
};

// ISO 8601 in local time with milliseconds and the offset from UTC, e.g.
// "2026-12-14T09:01:02.345+01:00" (never "Z": the offset says which local time it was).
QString isoLocalTime(const QDateTime &when);

// Writes `path` through a temporary file beside it that replaces the file only when everything
// was written, so a failure leaves the old file (or none) and no temporary file. Throws
// std::runtime_error "Cannot write <path>: <reason>" when the file cannot be written or `write`
// throws.
void saveFileAtomically(const QString &path, const std::function<void(QIODevice &)> &write);
