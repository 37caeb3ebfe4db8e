#pragma once
// Every echo since the program started, for "Export Ping Log...": the record a player can show
// an internet provider. Only the latest echoes are kept so a week-long run stays small.

#include <QDateTime>
#include <QMultiHash>
#include <QString>

#include <memory>
#include <vector>

class QIODevice;

struct PingLogEntry {
    // Best in UTC (QDateTime::currentDateTimeUtc()): a local time costs a few µs to make, and
    // the export writes local time anyway. The log keeps the instant, to the millisecond.
    QDateTime when;
    QString name;
    QString address;
    bool answered = false;
    quint32 roundTripMs = 0; // meaningful only when answered; kept up to PingLog::maxRoundTripMs
    QString result;          // "ok", "Timed out", "Unreachable" or "No reply"
};

class PingLog {
public:
    // 12 bytes an echo (a host's name, address and result are kept once for all its echoes),
    // so about 2.4 MB; at a pass every 6 s that is a whole day of 13 hosts.
    static constexpr qsizetype defaultCapacity = 200000;

    // A longer round trip is kept as this: no echo waits that long for its answer.
    static constexpr quint32 maxRoundTripMs = 0xffff;
    // The instants kept, in ms since 1970 (about 2490 BC to AD 6430); one beyond them is kept
    // as the nearest of the two.
    static constexpr qint64 earliestMs = -(qint64(1) << 47) + 1;
    static constexpr qint64 latestMs = (qint64(1) << 47) - 1;

    explicit PingLog(qsizetype capacity = defaultCapacity);

    // When full, the oldest echo makes room.
    void append(const PingLogEntry &entry);

    qsizetype size() const { return m_size; }
    qsizetype capacity() const { return m_capacity; }
    // How many echoes were pushed out since the start.
    quint64 dropped() const { return m_dropped; }
    // 0 is the oldest echo kept, size() - 1 the newest. The time comes back in UTC.
    PingLogEntry at(qsizetype i) const;

    // RFC 4180 CSV in UTF-8 without a byte order mark, oldest echo first. A first comment line
    // says how many echoes were dropped, when any were; then the header
    // "time,name,address,round_trip_ms,result". A text starting with =, +, -, @, a tab or a
    // carriage return gets an apostrophe before it, so that a spreadsheet shows it instead of
    // running it as a formula. Throws std::runtime_error when `out` fails.
    void writeCsv(QIODevice &out) const;

private:
    static constexpr qint64 noTime = earliestMs - 1;
    static constexpr qsizetype blockShift = 12; // 4,096 echoes, 48 kB, to a block
    static constexpr qsizetype blockSize = qsizetype(1) << blockShift;

    // The instant in 48 bits, split so that the whole packs into three 32-bit words.
    struct Echo {
        quint32 whenLow;
        qint16 whenHigh;
        quint16 roundTripMs;
        quint32 texts; // index into m_texts

        qint64 whenMs() const { return qint64(whenHigh) * (qint64(1) << 32) + whenLow; }
    };
    static_assert(sizeof(Echo) == 12);

    static Echo packed(const PingLogEntry &entry, quint32 texts);

    // What the echoes of one host with one outcome have in common.
    struct Texts {
        QString name;
        QString address;
        QString result;
        bool answered = false;
        quint32 uses = 0; // echoes kept that point here; 0: a free slot
        size_t hash = 0;
    };

    quint32 textsFor(const PingLogEntry &entry);
    void release(quint32 texts);
    Echo &echoAt(qsizetype slot) {
        return m_blocks[size_t(slot >> blockShift)][slot & (blockSize - 1)];
    }
    const Echo &echoAt(qsizetype slot) const {
        return m_blocks[size_t(slot >> blockShift)][slot & (blockSize - 1)];
    }
    const Echo &echo(qsizetype i) const;

    // Grown a block at a time and never moved, so a full log costs its cap and no more.
    std::vector<std::unique_ptr<Echo[]>> m_blocks;
    qsizetype m_capacity;
    qsizetype m_size = 0;
    qsizetype m_oldest = 0; // the slot of the oldest echo once the log went round
    quint64 m_dropped = 0;

    std::vector<Texts> m_texts;
    std::vector<quint32> m_freeTexts;
    QMultiHash<size_t, quint32> m_textsByHash;
};

// ISO 8601 in local time with milliseconds and the offset from UTC, e.g.
// "2026-12-14T09:01:02.345+01:00" (never "Z": the offset says which local time it was).
QString isoLocalTime(const QDateTime &when);
