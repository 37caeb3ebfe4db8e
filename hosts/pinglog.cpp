#include "hosts/pinglog.h"

#include "ping/echohelperprotocol.h"

#include <QIODevice>

#include <stdexcept>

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

PingLog::PingLog(qsizetype capacity) : m_capacity(qMax<qsizetype>(capacity, 1)) {}

PingLog::Echo PingLog::packed(const PingLogEntry &entry, quint32 texts) {
    const qint64 whenMs = entry.when.isValid()
                              ? qBound(earliestMs, entry.when.toMSecsSinceEpoch(), latestMs)
                              : noTime;
    return {quint32(quint64(whenMs) & 0xffffffffu), qint16(whenMs >> 32),
            quint16(qMin(entry.roundTripMs, maxRoundTripMs)), texts};
}

void PingLog::append(const PingLogEntry &entry) {
    // Its texts are taken before the oldest echo lets go of its own: they are often the same.
    const Echo echo = packed(entry, textsFor(entry));
    if (m_size < m_capacity) {
        if (m_size == qsizetype(m_blocks.size()) * blockSize)
            m_blocks.push_back(std::make_unique_for_overwrite<Echo[]>(
                size_t(qMin(blockSize, m_capacity - m_size))));
        echoAt(m_size++) = echo;
        return;
    }
    Echo &oldest = echoAt(m_oldest);
    release(oldest.texts);
    oldest = echo;
    if (++m_oldest == m_capacity)
        m_oldest = 0;
    ++m_dropped;
}

const PingLog::Echo &PingLog::echo(qsizetype i) const {
    Q_ASSERT(i >= 0 && i < m_size);
    qsizetype slot = m_oldest + i;
    if (slot >= m_size)
        slot -= m_size;
    return echoAt(slot);
}

PingLogEntry PingLog::at(qsizetype i) const {
    const Echo &echo = this->echo(i);
    const Texts &texts = m_texts[echo.texts];
    const qint64 whenMs = echo.whenMs();
    return {whenMs == noTime ? QDateTime() : QDateTime::fromMSecsSinceEpoch(whenMs, Qt::UTC),
            texts.name,
            texts.address,
            texts.answered,
            echo.roundTripMs,
            texts.result};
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
    for (qsizetype i = 0; i < size(); ++i) {
        const Echo &echo = this->echo(i);
        const Texts &texts = m_texts[echo.texts];
        if (const qint64 whenMs = echo.whenMs(); whenMs != noTime)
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
    writeAll(out, buffer);
}

QString isoLocalTime(const QDateTime &when) {
    return when.isValid() ? LocalTimeText()(when.toMSecsSinceEpoch()) : QString();
}
