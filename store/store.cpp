#include "store/store.h"

#include "store/registry.h"

#include <QHash>
#include <QStandardPaths>

#include <utility>

namespace {

const QString fileName = QStringLiteral("registry.db");
const QString programFolder = QStringLiteral("zolping");

// The locale's date separator: the first visible sign between the fields of its short date
// format. Right-to-left locales put direction marks (format characters, invisible) before it.
QChar dateSeparator(const QLocale &locale) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    for (const QChar c : format) {
        if (!c.isLetterOrNumber() && !c.isSpace() && c != u'\'' &&
            c.category() != QChar::Other_Format)
            return c;
    }
    return u'/'; // formats such as "d MMM yyyy" have none
}

// A decimal integer: an optional sign and digits, nothing else, within int's range.
int strToInt(const QString &text) {
    const auto invalid = [&text] {
        return ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    };
    qsizetype i = text.startsWith(u'-') || text.startsWith(u'+') ? 1 : 0;
    if (i == text.size())
        throw invalid();
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            throw invalid();
    }
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw invalid();
    return value;
}

} // namespace

QString formatDateStamp(const QDate &date, const QLocale &locale) {
    const QChar separator = dateSeparator(locale);
    const QChar zero = u'0';
    return QString::number(date.day()).rightJustified(2, zero) + separator +
           QString::number(date.month()).rightJustified(2, zero) + separator +
           QString::number(date.year()).rightJustified(4, zero);
}

bool isDateStamp(QStringView text) {
    if (text.size() != 10)
        return false;
    const auto number = [text](qsizetype from, qsizetype length) {
        int value = 0;
        for (const QChar c : text.sliced(from, length)) {
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c.unicode() - u'0');
        }
        return value;
    };
    // What dateSeparator can give: one visible sign, neither letter nor digit.
    const QChar separator = text[2];
    if (separator != text[5] || separator.isLetterOrNumber() || separator.isSpace() ||
        separator.category() == QChar::Other_Control || separator.category() == QChar::Other_Format)
        return false;
    const int day = number(0, 2), month = number(3, 2), year = number(6, 4);
    return day >= 0 && month >= 0 && year > 0 && QDate::isValid(year, month, day);
}

QString Store::defaultFilePath() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        throw RegistryError(
            QStringLiteral("There is no folder for the settings: set HOME or XDG_CONFIG_HOME."));
    return config + u'/' + programFolder + u'/' + fileName;
}

QString Store::keyPath(QStringView keyName) {
    return RegistryBase.toString() + u'\\' + keyName.toString();
}

Store::Store(const QString &filePath, Clock today, const QLocale &locale)
    : m_filePath(filePath), m_today(std::move(today)), m_locale(locale) {}

QList<RecordedHost> Store::LoadPingList() const {
    QList<RecordedHost> hosts;
    for (const DatedHost &host : loadRecordedHosts())
        hosts.append({host.address, host.name});
    return hosts;
}

QList<Favourite> Store::LoadFavourites() const {
    QList<Favourite> favourites;
    for (const DatedHost &host : loadRecordedHosts())
        favourites.append({host.name, host.dateAdded});
    return favourites;
}

QList<DatedHost> Store::loadRecordedHosts() const {
    Registry registry(m_filePath);
    const Registry::ReadTransaction snapshot(registry);   // names and dates of one moment
    if (!registry.OpenKey(keyPath(RecordKeyName), false)) // nothing recorded yet
        return {};
    QList<DatedHost> hosts;
    const QList<RegistryValue> names = registry.ReadValues();
    hosts.reserve(names.size());
    for (const RegistryValue &value : names)
        hosts.append({value.name, value.data, QString()});
    // The recorded names lead: dates of hosts no longer recorded are never shown. Value names
    // compare without case, as ReadString would find them.
    if (registry.OpenKey(keyPath(DateKeyName), false)) {
        const QList<RegistryValue> stamps = registry.ReadValues();
        // Recorded together, names and dates mostly stand in one order: taken side by side,
        // and looked up only from the first host whose date stands elsewhere.
        qsizetype inStep = 0;
        while (inStep < hosts.size() && inStep < stamps.size() &&
               stamps[inStep].name == hosts[inStep].address) {
            hosts[inStep].dateAdded = stamps[inStep].data;
            ++inStep;
        }
        if (inStep < hosts.size()) {
            QHash<QString, QString> dates;
            dates.reserve(stamps.size());
            for (const RegistryValue &value : stamps)
                dates.insert(value.name.toCaseFolded(), value.data);
            for (qsizetype i = inStep; i < hosts.size(); ++i)
                hosts[i].dateAdded = dates.value(hosts[i].address.toCaseFolded());
        }
    }
    registry.CloseKey();
    return hosts;
}

void Store::AddFavourite(const QString &address, const QString &name) const {
    addFavourites({{address, name, QString()}});
}

QList<DatedHost> Store::addFavourites(const QList<DatedHost> &hosts) const {
    if (hosts.isEmpty())
        return {};
    const QString today = formatDateStamp(m_today(), m_locale);
    QList<DatedHost> written = hosts;
    QList<RegistryValue> names, dates;
    names.reserve(hosts.size());
    dates.reserve(hosts.size());
    for (DatedHost &host : written) {
        if (host.dateAdded.isEmpty())
            host.dateAdded = today;
        names.append({host.address, host.name});
        dates.append({host.address, host.dateAdded});
    }
    Registry registry(m_filePath);
    // One commit for them all: a reader never sees a name without its date, and an import of
    // a thousand hosts waits for the disk once.
    Registry::WriteTransaction transaction(registry, Durability::PowerSafe);
    registry.OpenKey(keyPath(RecordKeyName), true);
    registry.WriteStrings(names);
    registry.OpenKey(keyPath(DateKeyName), true);
    registry.WriteStrings(dates);
    registry.CloseKey();
    transaction.commit();
    return written;
}

void Store::DeleteRecordedList() const {
    Registry registry(m_filePath);
    registry.DeleteKey(keyPath(RecordKeyName));
}

void Store::SaveGeometry(int width, int height, int left, int top) const {
    const std::pair<QString, int> values[] = {
        {QStringLiteral("Width"), width},
        {QStringLiteral("Height"), height},
        {QStringLiteral("Top"), top},
        {QStringLiteral("Left"), left},
    };
    Registry registry(m_filePath);
    // The window's place need not survive a power cut, so the commit does not wait for the
    // disk: a resize drag saves on every step. All four values land in one commit, and only
    // if one of them changed: a mouse movement that did not move the window writes nothing.
    Registry::WriteTransaction transaction(registry, Durability::ProcessSafe);
    registry.OpenKey(keyPath(GeometryKeyName), true);
    for (const auto &[name, value] : values) {
        const QString text = QString::number(value);
        if (registry.ReadString(name) != text)
            registry.WriteString(name, text);
    }
    registry.CloseKey();
    transaction.commit();
}

void Store::RestoreGeometry(const GeometryTarget &target) const {
    const std::pair<QString, const std::function<void(int)> *> steps[] = {
        {QStringLiteral("Width"), &target.setWidth},
        {QStringLiteral("Height"), &target.setHeight},
        {QStringLiteral("Top"), &target.setTop},
        {QStringLiteral("Left"), &target.setLeft},
    };
    Registry registry(m_filePath);
    const Registry::ReadTransaction snapshot(registry); // four values of one save
    const QString key = keyPath(GeometryKeyName);
    if (!registry.OpenKey(key, false)) // the key does not exist: nothing to do
        return;
    for (const auto &[name, setter] : steps) {
        const int value = strToInt(registry.ReadString(name));
        if (*setter)
            (*setter)(value);
    }
    registry.CloseKey();
}
