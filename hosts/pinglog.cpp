#include "hosts/pinglog.h"

#include "ping/echohelperprotocol.h"

#include <QIODevice>

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <utility>

namespace {

const QByteArray lineEnd = QByteArrayLiteral("\r\n"); // RFC 4180 asks for CRLF
constexpr qsizetype flushSize = 64 * 1024;

// A spreadsheet runs a cell that starts with one of these as a formula ("=HYPERLINK(...)"), a
// tab or carriage return hides one; a leading apostrophe makes the cell text, as usual.
bool startsLikeAFormula(const QString &field) {
    return !field.isEmpty() && QStringView(u"=+-@\t\r").contains(field.front());
}

void appendCsvField(QByteArray &line, const QString &field) {
    QByteArray utf8 = field.toUtf8();
    if (startsLikeAFormula(field))
        utf8.prepend('\'');
    const bool quoted =
        utf8.contains(',') || utf8.contains('"') || utf8.contains('\r') || utf8.contains('\n');
    if (!quoted) {
        line += utf8;
        return;
    }
    line += '"';
    for (const char c : utf8) {
        if (c == '"')
            line += '"';
        line += c;
    }
    line += '"';
}

void writeAll(QIODevice &out, const QByteArray &bytes) {
    if (out.write(bytes) != bytes.size())
        throw std::runtime_error(out.errorString().toStdString());
}

void appendDigits(QString &out, int value, int width) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = count; i < width; ++i)
        out += u'0';
    while (count > 0)
        out += QLatin1Char(digits[--count]);
}

// Local times for a log's worth of echoes. Qt asks the C library for every local time, at a
// few µs each, which made a full log take seconds to export; the offset from UTC is looked up
// once for each quarter hour of echoes instead (and for every echo in a quarter hour that a
// clock change falls into), and the text is put together from the shifted UTC time.
class LocalTimeText {
public:
    QString operator()(qint64 ms) {
        const qint64 quarter = ms >= 0 ? ms / quarterHourMs : (ms + 1) / quarterHourMs - 1;
        if (!m_known || quarter != m_quarter) {
            m_known = true;
            m_quarter = quarter;
            const int first = offsetAt(quarter * quarterHourMs);
            m_sameOffset = first == offsetAt(quarter * quarterHourMs + quarterHourMs - 1);
            m_offset = first;
        }
        const int offset = m_sameOffset ? m_offset : offsetAt(ms);
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms + offset * 1000LL, Qt::UTC);
        const QDate date = local.date();
        const QTime time = local.time();

        QString text;
        text.reserve(29);
        appendDigits(text, date.year(), 4);
        text += u'-';
        appendDigits(text, date.month(), 2);
        text += u'-';
        appendDigits(text, date.day(), 2);
        text += u'T';
        appendDigits(text, time.hour(), 2);
        text += u':';
        appendDigits(text, time.minute(), 2);
        text += u':';
        appendDigits(text, time.second(), 2);
        text += u'.';
        appendDigits(text, time.msec(), 3);
        // Always the offset: Qt's ISO formats leave it out of local times and write "Z" for
        // zero, and the offset is what says which local time it was.
        const int offsetMinutes = offset / 60;
        text += offsetMinutes < 0 ? u'-' : u'+';
        appendDigits(text, qAbs(offsetMinutes) / 60, 2);
        text += u':';
        appendDigits(text, qAbs(offsetMinutes) % 60, 2);
        return text;
    }

private:
    static constexpr qint64 quarterHourMs = 15 * 60 * 1000;

    static int offsetAt(qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).offsetFromUtc();
    }

    bool m_known = false;
    qint64 m_quarter = 0;
    bool m_sameOffset = false;
    int m_offset = 0;
};

} // namespace

static_assert(PingLog::maxRoundTripMs >= echohelper::maxTimeoutMs,
              "the longest wait of an echo fits in the log");

namespace {

// The header byte of an echo: how its instant (low four bits), round trip (next two) and texts
// index (top two) are coded.
enum TimeCode : quint8 {
    sameTime = 0,      // as the previous echo's
                       // 1 to 5: the difference, its sign in the lowest bit, in that many bytes
    absoluteTime = 6,  // the instant itself, in 6 bytes
    noTimeCode = 7,    // an echo without a time; the next one is coded against the one before
    shortStepTime = 8, // 8 to 15: 1 to 8 ms after the previous echo, no bytes
};
constexpr int shortSteps = 8;
constexpr int maxTimeDifferenceBytes = 5;
enum RoundTripCode : quint8 {
    zeroRoundTrip = 0,
    oneByteRoundTrip = 1,
    twoByteRoundTrip = 2,
    oneBytePast256RoundTrip = 3, // 256 to 511 ms
};
// Texts index: (code + 1) bytes.

int bytesFor(quint64 value) {
    return (std::bit_width(value) + 7) / 8;
}

quint8 *put(quint8 *out, quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i, value >>= 8)
        *out++ = quint8(value);
    return out;
}

quint64 take(const quint8 *&in, int bytes) {
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= quint64(*in++) << (8 * i);
    return value;
}

quint64 zigZag(qint64 value) {
    return (quint64(value) << 1) ^ quint64(value >> 63);
}

qint64 unZigZag(quint64 value) {
    return qint64(value >> 1) ^ -qint64(value & 1);
}

} // namespace

PingLog::PingLog(qsizetype capacity) : m_capacity(qMax<qsizetype>(capacity, 1)) {}

qint64 PingLog::keptWhenMs(const QDateTime &when) {
    return when.isValid() ? qBound(earliestMs, when.toMSecsSinceEpoch(), latestMs) : noTime;
}

// Codes `echo` at `out`, its instant against `lastWhenMs`; returns the bytes written.
int PingLog::write(quint8 *out, const Echo &echo, qint64 lastWhenMs) {
    quint8 *field = out + 1;
    int timeCode = noTimeCode;
    if (echo.whenMs != noTime) {
        const qint64 difference = echo.whenMs - lastWhenMs; // both kept instants: no overflow
        const quint64 zigZagged = zigZag(difference);
        const int bytes = bytesFor(zigZagged);
        if (difference == 0) {
            timeCode = sameTime;
        } else if (difference > 0 && difference <= shortSteps) {
            timeCode = shortStepTime + int(difference) - 1;
        } else if (bytes <= maxTimeDifferenceBytes) {
            timeCode = bytes;
            field = put(field, zigZagged, bytes);
        } else {
            timeCode = absoluteTime;
            field = put(field, quint64(echo.whenMs), 6);
        }
    }
    int roundTripCode = zeroRoundTrip;
    if (echo.roundTripMs >= 512) {
        roundTripCode = twoByteRoundTrip;
        field = put(field, echo.roundTripMs, 2);
    } else if (echo.roundTripMs >= 256) {
        roundTripCode = oneBytePast256RoundTrip;
        field = put(field, echo.roundTripMs - 256, 1);
    } else if (echo.roundTripMs > 0) {
        roundTripCode = oneByteRoundTrip;
        field = put(field, echo.roundTripMs, 1);
    }
    const int textsBytes = qMax(1, bytesFor(echo.texts));
    field = put(field, echo.texts, textsBytes);
    *out = quint8(timeCode | roundTripCode << 4 | (textsBytes - 1) << 6);
    return int(field - out);
}

PingLog::Echo PingLog::Cursor::read() {
    const quint8 header = *next++;
    Echo echo;
    const int timeCode = header & 0xf;
    if (timeCode == sameTime) {
        echo.whenMs = lastWhenMs;
    } else if (timeCode >= shortStepTime) {
        echo.whenMs = lastWhenMs + (timeCode - shortStepTime + 1);
    } else if (timeCode == absoluteTime) {
        echo.whenMs = qint64(take(next, 6) << 16) >> 16; // sign-extended from 48 bits
    } else if (timeCode != noTimeCode) {
        echo.whenMs = lastWhenMs + unZigZag(take(next, timeCode));
    }
    if (echo.whenMs != noTime)
        lastWhenMs = echo.whenMs;
    switch ((header >> 4) & 0x3) {
    case oneByteRoundTrip:
        echo.roundTripMs = quint32(take(next, 1));
        break;
    case twoByteRoundTrip:
        echo.roundTripMs = quint32(take(next, 2));
        break;
    case oneBytePast256RoundTrip:
        echo.roundTripMs = 256 + quint32(take(next, 1));
        break;
    }
    echo.texts = quint32(take(next, (header >> 6) + 1));
    return echo;
}

void PingLog::append(const PingLogEntry &entry) {
    // Its texts are taken before the oldest echo lets go of its own: they are often the same.
    const Echo echo{keptWhenMs(entry.when), qMin(entry.roundTripMs, maxRoundTripMs),
                    textsFor(entry)};
    if (m_size == m_capacity)
        dropOldest();
    const int inBlock = int((m_dropped + quint64(m_size)) & (blockCount - 1));
    if (inBlock == 0) {
        m_blocks.emplace_back().bytes =
            m_spare ? std::move(m_spare)
                    : std::make_unique_for_overwrite<quint8[]>(blockCount * maxEchoBytes);
    }
    Block &block = m_blocks.back();
    if (inBlock % checkpointEvery == 0) {
        block.checkpointOffsets[size_t(inBlock >> checkpointShift)] = quint16(block.size);
        block.checkpointWhenMs[size_t(inBlock >> checkpointShift)] = m_lastWhenMs;
    }
    block.size += quint32(write(block.bytes.get() + block.size, echo, m_lastWhenMs));
    if (echo.whenMs != noTime)
        m_lastWhenMs = echo.whenMs;
    ++m_size;
    if (inBlock == blockCount - 1) {
        // Full: cut to its size, its room kept for the next block.
        auto bytes = std::make_unique_for_overwrite<quint8[]>(block.size);
        std::copy_n(block.bytes.get(), block.size, bytes.get());
        m_spare = std::exchange(block.bytes, std::move(bytes));
    }
}

void PingLog::dropOldest() {
    Cursor cursor{m_blocks.front().bytes.get() + m_oldestOffset, m_oldestLastWhenMs};
    release(cursor.read().texts);
    --m_size;
    if ((++m_dropped & (blockCount - 1)) == 0) {
        m_blocks.pop_front();
        m_oldestOffset = 0;
        m_oldestLastWhenMs = m_blocks.empty() ? m_lastWhenMs : m_blocks.front().checkpointWhenMs[0];
    } else {
        m_oldestOffset = quint32(cursor.next - m_blocks.front().bytes.get());
        m_oldestLastWhenMs = cursor.lastWhenMs;
    }
}

PingLog::Echo PingLog::echo(qsizetype i) const {
    Q_ASSERT(i >= 0 && i < m_size);
    const quint64 index = m_dropped + quint64(i);
    const Block &block = m_blocks[size_t((index >> blockShift) - (m_dropped >> blockShift))];
    const int inBlock = int(index & (blockCount - 1));
    const size_t checkpoint = size_t(inBlock >> checkpointShift);
    Cursor cursor{block.bytes.get() + block.checkpointOffsets[checkpoint],
                  block.checkpointWhenMs[checkpoint]};
    for (int skipped = inBlock & (checkpointEvery - 1); skipped > 0; --skipped)
        cursor.read();
    return cursor.read();
}

PingLogEntry PingLog::entry(const Echo &echo) const {
    const Texts &texts = m_texts[echo.texts];
    return {echo.whenMs == noTime ? QDateTime()
                                  : QDateTime::fromMSecsSinceEpoch(echo.whenMs, Qt::UTC),
            texts.name,
            texts.address,
            texts.answered,
            echo.roundTripMs,
            texts.result};
}

PingLogEntry PingLog::at(qsizetype i) const {
    return entry(echo(i));
}

std::size_t PingLog::echoBytes() const {
    constexpr std::size_t roomOfABlock = blockCount * maxEchoBytes;
    const bool lastBeingFilled = ((m_dropped + quint64(m_size)) & (blockCount - 1)) != 0;
    std::size_t bytes = (m_spare ? roomOfABlock : 0) + m_blocks.size() * sizeof(Block);
    for (const Block &block : m_blocks)
        bytes += block.size;
    if (lastBeingFilled)
        bytes += roomOfABlock - m_blocks.back().size;
    return bytes;
}

// The texts of an echo, shared with every kept echo that has the same: one entry for each
// host and outcome, whatever copies of the strings the callers pass.
quint32 PingLog::textsFor(const PingLogEntry &entry) {
    const size_t hash = qHashMulti(0, entry.name, entry.address, entry.result, entry.answered);
    for (auto it = m_textsByHash.constFind(hash); it != m_textsByHash.cend() && it.key() == hash;
         ++it) {
        Texts &texts = m_texts[*it];
        if (texts.answered == entry.answered && texts.address == entry.address &&
            texts.name == entry.name && texts.result == entry.result) {
            ++texts.uses;
            return *it;
        }
    }
    quint32 index;
    if (m_freeTexts.empty()) {
        index = quint32(m_texts.size());
        m_texts.emplace_back();
    } else {
        index = m_freeTexts.back();
        m_freeTexts.pop_back();
    }
    m_texts[index] = {entry.name, entry.address, entry.result, entry.answered, 1, hash};
    m_textsByHash.insert(hash, index);
    return index;
}

// The last echo naming a host's texts lets go of them.
void PingLog::release(quint32 index) {
    Texts &texts = m_texts[index];
    if (--texts.uses > 0)
        return;
    m_textsByHash.remove(texts.hash, index);
    texts = Texts();
    m_freeTexts.push_back(index);
}

// No byte order mark: it would hide the '#' of the comment line and stick to the first column's
// name in every tool that reads UTF-8 anyway (the usual case on Linux: awk, Python, LibreOffice).
void PingLog::writeCsv(QIODevice &out) const {
    QByteArray buffer;
    buffer.reserve(flushSize + 1024);
    if (m_dropped > 0) {
        buffer +=
            QStringLiteral("# %1 older %2 dropped: the log keeps the latest %3")
                .arg(m_dropped)
                .arg(m_dropped == 1 ? QStringLiteral("echo was") : QStringLiteral("echoes were"))
                .arg(m_capacity)
                .toUtf8();
        buffer += lineEnd;
    }
    buffer += "time,name,address,round_trip_ms,result";
    buffer += lineEnd;
    LocalTimeText localTime;
    // Block by block from the oldest echo, each decoded once.
    qsizetype left = m_size;
    Cursor cursor{nullptr, m_oldestLastWhenMs};
    for (auto block = m_blocks.begin(); left > 0; ++block) {
        const bool oldest = block == m_blocks.begin();
        cursor.next = block->bytes.get() + (oldest ? m_oldestOffset : 0);
        qsizetype inBlock =
            qMin(left, blockCount - (oldest ? qsizetype(m_dropped & (blockCount - 1)) : 0));
        left -= inBlock;
        for (; inBlock > 0; --inBlock) {
            const Echo echo = cursor.read();
            const Texts &texts = m_texts[echo.texts];
            if (const qint64 whenMs = echo.whenMs; whenMs != noTime)
                appendCsvField(buffer, localTime(whenMs));
            buffer += ',';
            appendCsvField(buffer, texts.name);
            buffer += ',';
            appendCsvField(buffer, texts.address);
            buffer += ',';
            if (texts.answered)
                buffer += QByteArray::number(echo.roundTripMs);
            buffer += ',';
            appendCsvField(buffer, texts.result);
            buffer += lineEnd;
            if (buffer.size() >= flushSize) {
                writeAll(out, buffer);
                buffer.clear(); // keeps its capacity
            }
        }
    }
    writeAll(out, buffer);
}

QString isoLocalTime(const QDateTime &when) {
    return when.isValid() ? LocalTimeText()(when.toMSecsSinceEpoch()) : QString();
}
