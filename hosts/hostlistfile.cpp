#include "hosts/hostlistfile.h"

#include "hosts/pinglog.h"
#include "ping/hosttext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <optional>
#include <stdexcept>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype maxShownLineLength = 80;
// Thousands of hosts take well under a megabyte; anything this size is the wrong file.
constexpr qint64 maxFileSize = 16 * 1024 * 1024;
const QByteArray utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// No control character is written as it is, so an import can refuse every raw one (a NUL, a
// lone carriage return) and still take back any name a user pasted into the Name field. The
// same escapes show a line in a message, where a box would hide them or stop at a NUL.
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
            if (c.category() == QChar::Other_Control) // U+0000-001F, U+007F-009F
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
}

// The control character of a "\xNN" escape starting at `text[at]`.
std::optional<QChar> escapedControl(QStringView text, qsizetype at) {
    if (at + 4 > text.size() || text[at + 1] != u'x')
        return std::nullopt;
    char16_t code = 0;
    for (const QChar digit : text.sliced(at + 2, 2)) {
        const char16_t d = digit.unicode();
        int value = -1;
        if (d >= u'0' && d <= u'9')
            value = d - u'0';
        else if (d >= u'a' && d <= u'f')
            value = d - u'a' + 10;
        else if (d >= u'A' && d <= u'F')
            value = d - u'A' + 10;
        if (value < 0)
            return std::nullopt;
        code = char16_t(code * 16 + value);
    }
    const QChar c(code);
    return c.category() == QChar::Other_Control ? std::optional<QChar>(c) : std::nullopt;
}

// An unknown escape keeps its backslash, so a hand-written name such as "C:\Games" stays as
// it was typed; "\xNN" is an escape only for a control character.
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
            if (const std::optional<QChar> control = escapedControl(text, i)) {
                out += *control;
                i += 3;
                continue;
            }
            out += c;
            continue; // the next character is read as itself
        }
        ++i;
    }
    return out;
}

// A file as the import's messages name it: by its name, the folder being the one just chosen.
QString shownFileName(const QString &path) {
    const QString fileName = QFileInfo(path).fileName();
    return fileName.isEmpty() ? QDir::toNativeSeparators(path) : fileName;
}

// The line as the error message quotes it: control characters visible, long lines cut.
QString shownLine(QStringView line) {
    QString shown;
    appendEscaped(shown, line.left(maxShownLineLength));
    if (line.size() > maxShownLineLength)
        shown += QStringLiteral("...");
    return shown;
}

// What a file that is not a regular one is, for the message that refuses it.
QString fileKind(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("of another kind");
}

// What one line holds; `reason` is set when it is bad.
struct LineContent {
    ListedHost host;
    QString reason;
};

// Why a line holds a character export never writes as it is, or an empty text.
QString controlCharacterIn(QStringView line) {
    for (const QChar c : line) {
        if (c == u'\t' || c.category() != QChar::Other_Control)
            continue;
        if (c == u'\r')
            return QStringLiteral(
                "a carriage return inside the line: lines end with a line feed or CR LF");
        return QStringLiteral("a control character (U+%1)")
            .arg(QString::number(c.unicode(), 16).rightJustified(4, u'0').toUpper());
    }
    return QString();
}

// Canonical unless a part has a leading zero ("010.0.0.1"); `text` is four decimal parts.
bool hasLeadingZero(QStringView text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'0' && (i == 0 || text[i - 1] == u'.') && text[i + 1] != u'.')
            return true;
    }
    return false;
}

// ASCII without a control character but the tab: what nearly every line of an exported list
// is. Such a line needs neither the UTF-8 decoder nor the look for control characters.
bool isPlainAscii(QByteArrayView raw) {
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x7F || (byte < 0x20 && byte != '\t'))
            return false;
    }
    return true;
}

LineContent parseLine(QStringView line) {
    LineContent content;
    // Address, name and an optional date, between tabs.
    const qsizetype nameTab = line.indexOf(u'\t');
    if (nameTab < 0) {
        content.reason =
            QStringLiteral("no tab: a line holds an address, a name and a date separated by tabs");
        return content;
    }
    const qsizetype dateTab = line.indexOf(u'\t', nameTab + 1);
    if (dateTab >= 0 && line.indexOf(u'\t', dateTab + 1) >= 0) {
        content.reason = QStringLiteral(
            "too many tabs: a line holds an address, a name and a date separated by tabs");
        return content;
    }
    const QStringView address = line.first(nameTab).trimmed();
    if (address.isEmpty()) {
        content.reason = QStringLiteral("no address before the tab");
        return content;
    }
    // A dotted address is read once: its value judges it, and most are canonical already.
    std::optional<std::uint32_t> dotted = hosttext::parseDecimalDotted(address);
    const std::optional<QString> canonical = dotted && !hasLeadingZero(address)
                                                 ? std::optional<QString>(address.toString())
                                                 : hosttext::canonicalAddress(address);
    if (!canonical) {
        const std::optional<QString> missing = hosttext::missingInterface(address);
        content.reason = missing ? QStringLiteral("no interface %1 on this machine").arg(*missing)
                                 : QStringLiteral("not an IPv4 or IPv6 address");
        return content;
    }
    if (!dotted)
        dotted = hosttext::parseDecimalDotted(*canonical);
    if (dotted ? !hosttext::isHostAddress(*dotted)
               : !hosttext::isHostAddress(QStringView(*canonical))) {
        content.reason = QStringLiteral("not the address of a host");
        return content;
    }
    content.host.address = *canonical;
    // Names and dates are taken exactly, spaces and all: that is what an export wrote.
    content.host.name = unescaped(dateTab < 0 ? line.sliced(nameTab + 1)
                                              : line.sliced(nameTab + 1, dateTab - nameTab - 1));
    content.reason = nameProblem(content.host.name);
    if (!content.reason.isEmpty())
        return content;
    if (content.host.name.trimmed().isEmpty())
        content.host.name = noNameGiven;
    content.host.dateAdded = dateTab >= 0 ? unescaped(line.sliced(dateTab + 1)) : QString();
    if (!content.host.dateAdded.isEmpty() && !isDateStamp(content.host.dateAdded)) {
        content.reason = QStringLiteral("the date is not of the form dd/mm/yyyy");
        return content;
    }
    return content;
}

} // namespace

std::optional<QString> canonicalAddress(const QString &text) {
    if (hosttext::parseDecimalDotted(text) && !hasLeadingZero(text))
        return text;
    return hosttext::canonicalAddress(text);
}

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
    // Past the lines a message names, bad lines are only counted: a large file of them costs
    // no memory. And once one is found, the good lines are no longer kept.
    const auto addError = [&parsed](int line, QStringView text, const QString &reason) {
        if (parsed.errors.size() < maxListedErrors)
            parsed.errors.append({line, shownLine(text), reason});
        else
            ++parsed.unlistedErrors;
    };

    const QByteArrayView bytes =
        content.startsWith(utf8Bom) ? QByteArrayView(content).sliced(utf8Bom.size()) : content;
    // Room for a line's host each, up to a list far larger than any user keeps: a wrong file
    // of empty lines reserves no more than that.
    const qsizetype expected = qMin<qsizetype>(bytes.count('\n') + 1, 65536);
    parsed.hosts.reserve(expected);
    positions.reserve(expected);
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

        QString line;
        if (isPlainAscii(raw)) {
            line = QString::fromLatin1(raw); // UTF-8 read as it is, nothing to look for
        } else {
            // A fresh decoder for each line, so an error is the line's own; stateless, so a
            // sequence cut off at the line's end is an error rather than kept for the next line.
            QStringDecoder decoder(QStringDecoder::Utf8,
                                   QStringDecoder::Flag::Stateless |
                                       QStringDecoder::Flag::ConvertInitialBom);
            line = decoder.decode(raw);
            if (decoder.hasError()) {
                addError(lineNumber, line, QStringLiteral("not UTF-8 text"));
                continue;
            }
            // Before the comments are skipped: with lone carriage returns for line ends an
            // exported file is one line, and it starts with a comment.
            const QString control = controlCharacterIn(line);
            if (!control.isEmpty()) {
                addError(lineNumber, line, control);
                continue;
            }
        }
        const QStringView trimmed = QStringView(line).trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;

        LineContent lineContent = parseLine(line);
        if (!lineContent.reason.isEmpty()) {
            addError(lineNumber, line, lineContent.reason);
            continue;
        }
        if (!parsed.errors.isEmpty())
            continue;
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
    // Without blocking: a FIFO would otherwise hold the window until some writer came and went.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw failure(qt_error_string(errno));
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw failure(file.errorString());
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw failure(qt_error_string(errno));
    if (!S_ISREG(status.st_mode))
        throw failure(
            QStringLiteral("it is not a regular file (%1)").arg(fileKind(status.st_mode)));
    const QString tooLarge = QStringLiteral("it is larger than %1 MB, too large to be a host list")
                                 .arg(maxFileSize / (1024 * 1024));
    if (status.st_size > maxFileSize)
        throw failure(tooLarge);
    // One byte past the limit: a file that grows while it is read is still cut off.
    const QByteArray content = file.read(maxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        throw failure(file.errorString());
    if (content.size() > maxFileSize)
        throw failure(tooLarge);
    return content;
}

QString describeErrors(const QString &path, const QList<HostListError> &errors,
                       qsizetype unlisted) {
    if (errors.isEmpty())
        return QString();
    QString message = QStringLiteral("Nothing was imported from %1:").arg(shownFileName(path));
    const qsizetype listed = qMin(errors.size(), maxListedErrors);
    for (qsizetype i = 0; i < listed; ++i) {
        const HostListError &error = errors[i];
        message +=
            QStringLiteral("\nline %1: \"%2\": %3").arg(error.line).arg(error.text, error.reason);
    }
    const qsizetype more = errors.size() - listed + unlisted;
    if (more > 0)
        message += QStringLiteral("\nand %1 more").arg(more);
    return message;
}

QString importQuestion(const QString &path, qsizetype count) {
    return QStringLiteral("Import %1 %2 from %3?")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("host") : QStringLiteral("hosts"), shownFileName(path));
}

QString noHostsMessage(const QString &path) {
    return QStringLiteral("Nothing was imported from %1: it lists no hosts.")
        .arg(shownFileName(path));
}
