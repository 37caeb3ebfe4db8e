#pragma once
// Every echo since the program started, for "Export Ping Log...": the record a player can show
// an internet provider. Only the latest echoes are kept so a week-long run stays small.

#include <QDateTime>
#include <QMultiHash>
#include <QString>

#include <array>
#include <deque>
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
    // A few bytes an echo (a host's name, address and result are kept once for all its
    // echoes): 2 to 5 for passes over a host list, at most 12 for any log of up to 16 million
    // echoes; a full log of a few hosts takes well under 1 MB.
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

    // The bytes the echoes take, blocks and their bookkeeping included (not the texts).
    std::size_t echoBytes() const;

private:
    static constexpr qint64 noTime = earliestMs - 1;

    // Echoes are coded one after another in blocks of a fixed count, so echo i's block and
    // place in it are arithmetic. Each echo is a header byte saying how its fields are coded,
    // then the fields' bytes: the instant as the difference from the previous echo's (echoes
    // of a pass are milliseconds apart), the round trip and the texts' index. A block keeps
    // where every checkpointEvery-th echo starts, so reading one decodes at most that many.
    static constexpr int blockShift = 10; // 1,024 echoes to a block
    static constexpr qsizetype blockCount = qsizetype(1) << blockShift;
    static constexpr int checkpointShift = 6; // a checkpoint every 64 echoes
    static constexpr int checkpointEvery = 1 << checkpointShift;
    static constexpr int checkpointsPerBlock = blockCount >> checkpointShift;
    static constexpr int maxEchoBytes = 1 + 6 + 2 + 4;

    struct Echo {
        qint64 whenMs = noTime;
        quint32 roundTripMs = 0;
        quint32 texts = 0; // index into m_texts
    };

    // Where decoding stands: the next echo's first byte, and the instant its difference is
    // from (the last one an echo had).
    struct Cursor {
        const quint8 *next = nullptr;
        qint64 lastWhenMs = 0;

        Echo read();
    };

    struct Block {
        // Cut to what it holds once full; the block being filled has room for the most.
        std::unique_ptr<quint8[]> bytes;
        quint32 size = 0;
        // Where every checkpointEvery-th echo starts, and the instant it is coded against.
        std::array<quint16, checkpointsPerBlock> checkpointOffsets{};
        std::array<qint64, checkpointsPerBlock> checkpointWhenMs{};
    };
    static_assert((blockCount - 1) * maxEchoBytes <= 0xffff, "checkpoint offsets fit 16 bits");

    static qint64 keptWhenMs(const QDateTime &when);
    static int write(quint8 *out, const Echo &echo, qint64 lastWhenMs);
    void dropOldest();
    Echo echo(qsizetype i) const;
    PingLogEntry entry(const Echo &echo) const;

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

    // The oldest block first; it is freed once all its echoes were pushed out.
    std::deque<Block> m_blocks;
    std::unique_ptr<quint8[]> m_spare; // a full block's room, for the next one
    qint64 m_lastWhenMs = 0;           // the newest instant appended
    // The oldest echo kept, the next one pushed out: where it starts in the oldest block and
    // the instant it is coded against.
    quint32 m_oldestOffset = 0;
    qint64 m_oldestLastWhenMs = 0;
    qsizetype m_capacity;
    qsizetype m_size = 0;
    quint64 m_dropped = 0;

    std::vector<Texts> m_texts;
    std::vector<quint32> m_freeTexts;
    QMultiHash<size_t, quint32> m_textsByHash;
};

// ISO 8601 in local time with milliseconds and the offset from UTC, e.g.
// "2026-12-14T09:01:02.345+01:00" (never "Z": the offset says which local time it was).
QString isoLocalTime(const QDateTime &when);
