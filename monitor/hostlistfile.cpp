#include "monitor/hostlistfile.h"

#include "monitor/pinglog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <stdexcept>

namespace {

constexpr qsizetype MaxListedErrors = 20;
constexpr qsizetype MaxShownLineLength = 80;
// Thousands of hosts take well under a megabyte; anything this size is the wrong file.
constexpr qint64 MaxFileSize = 16 * 1024 * 1024;
const QByteArray Utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

void appendEscaped(QString &out, QStringView text) {
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
}

// An unknown escape keeps its backslash, so a hand-written name such as "C:\Games" stays as
// it was typed.
QString unescaped(QStringView text) {
    if (!text.contains(u'\\'))
        return text.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        switch (text[i + 1].unicode()) {
        case u'\\':
            out += u'\\';
            break;
        case u't':
            out += u'\t';
            break;
        case u'n':
            out += u'\n';
            break;
        case u'r':
            out += u'\r';
            break;
        default:
            out += c;
            continue; // the next character is read as itself
        }
        ++i;
    }
    return out;
}

// Four decimal numbers 0-255 with dots, in the one form the store keys hosts by: "10.0.0.1"
// for "010.000.000.001". Read as decimal, as people write them (inet_addr would take a leading
// zero for octal). Empty when `text` is not such an address.
QString canonicalIPv4(QStringView text) {
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 4)
        return QString();
    QString canonical;
    canonical.reserve(15);
    for (const QStringView part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return QString();
        int value = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return QString();
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return QString();
        if (!canonical.isEmpty())
            canonical += u'.';
        canonical += QString::number(value);
    }
    return canonical;
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// The line as the error message quotes it: control characters visible, long lines cut.
QString shownLine(QStringView line) {
    QString shown;
    appendEscaped(shown, line.left(MaxShownLineLength));
    if (line.size() > MaxShownLineLength)
        shown += QStringLiteral("...");
    return shown;
}

// What one line holds; `reason` is set when it is bad.
struct LineContent {
    ListedHost host;
    QString reason;
};

LineContent parseLine(QStringView line) {
    LineContent content;
    QStringView address;
    if (line.contains(u'\t')) {
        const QList<QStringView> fields = line.split(u'\t');
        if (fields.size() > 3) {
            content.reason = QStringLiteral(
                "too many tabs: a line holds an address, a name and a date separated by tabs");
            return content;
        }
        address = fields[0].trimmed();
        // Names and dates are taken exactly, spaces and all: that is what an export wrote.
        content.host.name = fields.size() > 1 ? unescaped(fields[1]) : QString();
        content.host.dateAdded = fields.size() > 2 ? unescaped(fields[2]) : QString();
    } else {
        const QStringView trimmed = line.trimmed();
        qsizetype split = 0;
        while (split < trimmed.size() && !isBlank(trimmed[split]))
            ++split;
        address = trimmed.first(split);
        content.host.name = unescaped(trimmed.sliced(split).trimmed());
    }
    if (address.isEmpty()) {
        content.reason = QStringLiteral("no address before the tab");
        return content;
    }
    content.host.address = canonicalIPv4(address);
    if (content.host.address.isEmpty()) {
        content.reason = QStringLiteral("not an IPv4 address");
        return content;
    }
    if (content.host.name.trimmed().isEmpty())
        content.host.name = NoNameGiven;
    return content;
}

} // namespace

QByteArray formatHostList(const QList<ListedHost> &hosts, const QDateTime &now) {
    QString text;
    text.reserve(160 + hosts.size() * 48);
    text += QStringLiteral("# Zol Ping host list, exported ") + isoLocalTime(now) + u'\n';
    text += QStringLiteral("# address, name and date added, separated by tabs; in names and "
                           "dates \\t is a tab, \\n a new line and \\\\ a backslash\n");
    for (const ListedHost &host : hosts) {
        // The address leads, so a name starting with '#' never reads as a comment.
        text += host.address;
        text += u'\t';
        appendEscaped(text, host.name);
        text += u'\t';
        appendEscaped(text, host.dateAdded);
        text += u'\n';
    }
    return text.toUtf8();
}

ParsedHostList parseHostList(const QByteArray &content) {
    ParsedHostList parsed;
    QHash<QString, qsizetype> positions; // address -> index in parsed.hosts
    const qsizetype lineCount = content.count('\n') + 1;
    parsed.hosts.reserve(lineCount);
    positions.reserve(lineCount);

    const QByteArrayView bytes =
        content.startsWith(Utf8Bom) ? QByteArrayView(content).sliced(Utf8Bom.size()) : content;
    int lineNumber = 0;
    for (qsizetype start = 0; start <= bytes.size();) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        ++lineNumber;
        QByteArrayView raw = bytes.sliced(start, end - start);
        start = end + 1;
        if (raw.endsWith('\r'))
            raw.chop(1);

        // A fresh decoder for each line, so an error is the line's own; stateless, so a
        // sequence cut off at the line's end is an error rather than kept for the next line.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        const QString line = decoder.decode(raw);
        if (decoder.hasError()) {
            parsed.errors.append({lineNumber, shownLine(line), QStringLiteral("not UTF-8 text")});
            continue;
        }
        const QStringView trimmed = QStringView(line).trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;

        LineContent lineContent = parseLine(line);
        if (!lineContent.reason.isEmpty()) {
            parsed.errors.append({lineNumber, shownLine(line), lineContent.reason});
            continue;
        }
        const auto known = positions.constFind(lineContent.host.address);
        if (known != positions.cend()) {
            parsed.hosts[*known] = std::move(lineContent.host);
        } else {
            positions.insert(lineContent.host.address, parsed.hosts.size());
            parsed.hosts.append(std::move(lineContent.host));
        }
    }
    // Half a list is never imported: without hosts a caller cannot import the good lines by
    // mistake.
    if (!parsed.errors.isEmpty())
        parsed.hosts.clear();
    return parsed;
}

QByteArray readHostListFile(const QString &path) {
    const auto failure = [&path](const QString &reason) {
        return std::runtime_error(QStringLiteral("Cannot read %1: %2")
                                      .arg(QDir::toNativeSeparators(path), reason)
                                      .toStdString());
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw failure(file.errorString());
    const QString tooLarge = QStringLiteral("it is larger than %1 MB, too large to be a host list")
                                 .arg(MaxFileSize / (1024 * 1024));
    if (file.size() > MaxFileSize)
        throw failure(tooLarge);
    // Read one byte past the limit: a pipe or device has no size to check beforehand.
    const QByteArray content = file.read(MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        throw failure(file.errorString());
    if (content.size() > MaxFileSize)
        throw failure(tooLarge);
    return content;
}

QString describeErrors(const QString &path, const QList<HostListError> &errors) {
    if (errors.isEmpty())
        return QString();
    const QString fileName = QFileInfo(path).fileName();
    QString message = QStringLiteral("Nothing was imported from %1:")
                          .arg(fileName.isEmpty() ? QDir::toNativeSeparators(path) : fileName);
    const qsizetype listed = qMin(errors.size(), MaxListedErrors);
    for (qsizetype i = 0; i < listed; ++i) {
        const HostListError &error = errors[i];
        message +=
            QStringLiteral("\nline %1: \"%2\": %3").arg(error.line).arg(error.text, error.reason);
    }
    if (errors.size() > listed)
        message += QStringLiteral("\nand %1 more").arg(errors.size() - listed);
    return message;
}
