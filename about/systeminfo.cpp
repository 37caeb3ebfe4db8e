#include "about/systeminfo.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <sys/utsname.h>
#include <unistd.h>

quint64 totalPhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return quint64(pages) * quint64(pageSize);
}

QString physicalMemoryText(quint64 bytes, const QLocale &locale) {
    QLocale grouped = locale;
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouped.toString(bytes / 1024) + QStringLiteral(" KB");
}

QString operatingSystemText(const OsVersion &version) {
    QString name;
    quint32 build = version.build;
    switch (version.platform) {
    case OsPlatform::Windows95:
        // The 95 family keeps the version in the high word of its build number.
        name = QStringLiteral("Windows 95");
        build &= 0xFFFF;
        break;
    case OsPlatform::WindowsNT:
        name = QStringLiteral("Windows NT");
        break;
    case OsPlatform::Linux:
        name = QStringLiteral("Linux");
        break;
    case OsPlatform::Other:
        return QStringLiteral("Windows %1.%2").arg(version.major).arg(version.minor);
    }
    // One multi-argument arg() call, so a '%' in the distribution's name stays as it is.
    const QString numbers = QStringLiteral("%1 %2.%3 (Build %4")
                                .arg(name, QString::number(version.major),
                                     QString::number(version.minor), QString::number(build));
    if (version.servicePack.isEmpty())
        return numbers + u')';
    return numbers + QStringLiteral(": ") + version.servicePack + u')';
}

namespace {

// A value of an os-release line, read the way a shell would: double quotes with \" \\ \$ \`
// escapes, single quotes taken literally, a backslash outside quotes escaping the next
// character, and an unquoted blank ending the value (a comment may follow it).
QString shellValue(QStringView raw) {
    QString value;
    qsizetype i = 0;
    const qsizetype n = raw.size();
    while (i < n) {
        const QChar c = raw[i];
        if (c == u'"') {
            for (++i; i < n && raw[i] != u'"'; ++i) {
                if (raw[i] == u'\\' && i + 1 < n && QStringView(u"\"\\$`").contains(raw[i + 1]))
                    ++i;
                value += raw[i];
            }
            ++i;
        } else if (c == u'\'') {
            for (++i; i < n && raw[i] != u'\''; ++i)
                value += raw[i];
            ++i;
        } else if (c == u'\\') {
            if (i + 1 < n)
                value += raw[i + 1];
            i += 2;
        } else if (c.isSpace()) {
            break;
        } else {
            value += c;
            ++i;
        }
    }
    return value;
}

QString prettyName(const QString &osReleaseText) {
    QString name;
    const QStringList lines = osReleaseText.split(u'\n');
    for (const QString &line : lines) {
        const QStringView trimmed = QStringView(line).trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        const qsizetype equals = trimmed.indexOf(u'=');
        if (equals < 0 || trimmed.left(equals).trimmed() != u"PRETTY_NAME")
            continue;
        // A later assignment wins, as when a shell sources the file.
        name = shellValue(trimmed.mid(equals + 1).trimmed());
    }
    return name;
}

} // namespace

OsVersion linuxOsVersion(const QString &kernelRelease, const QString &osReleaseText) {
    OsVersion version;
    version.platform = OsPlatform::Linux;
    // "6.1.0-18-amd64": the first three numbers; whatever follows is the vendor's.
    static const QRegularExpression numbers(QStringLiteral(R"(^(\d+)(?:\.(\d+)(?:\.(\d+))?)?)"));
    const QRegularExpressionMatch match = numbers.match(kernelRelease.trimmed());
    if (match.hasMatch()) {
        version.major = match.captured(1).toInt(); // 0 when it does not fit an int
        version.minor = match.captured(2).toInt();
        version.build = match.captured(3).toUInt();
    }
    version.servicePack = prettyName(osReleaseText);
    return version;
}

OsVersion currentOsVersion() {
    utsname names{};
    const QString release = uname(&names) == 0 ? QString::fromLocal8Bit(names.release) : QString();
    QString osRelease;
    QFile file(QStringLiteral("/etc/os-release"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        osRelease = QString::fromUtf8(file.read(64 * 1024)); // a few lines; never a huge read
    return linuxOsVersion(release, osRelease);
}
