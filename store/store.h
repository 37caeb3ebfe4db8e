#pragma once

// What the program remembers between runs: the recorded hosts (favourites) and the window's
// place. Every operation opens the registry, does its work and lets go of it; the store keeps
// nothing between calls (the registry layer keeps its file open, as the Windows registry
// does). The window fills its widgets from the plain values returned here.

#include <QDate>
#include <QList>
#include <QLocale>
#include <QString>

#include <functional>
#include <stdexcept>

// A recorded host as the ping list shows it (its Ping column starts at "0").
struct RecordedHost {
    QString address;
    QString name;
    friend bool operator==(const RecordedHost &, const RecordedHost &) = default;
};

// A recorded host with the day it was added, as "Export List..." writes it.
struct DatedHost {
    QString address;
    QString name;
    QString dateAdded = {}; // a date stamp; empty when no date was recorded
    friend bool operator==(const DatedHost &, const DatedHost &) = default;
};

// A row of the favourites list.
struct Favourite {
    QString name;
    QString dateAdded; // empty when no date was recorded
    friend bool operator==(const Favourite &, const Favourite &) = default;
};

// Where RestoreGeometry applies the stored values; an unset setter is skipped.
struct GeometryTarget {
    std::function<void(int)> setWidth;
    std::function<void(int)> setHeight;
    std::function<void(int)> setTop;
    std::function<void(int)> setLeft;
};

// A stored geometry value that is not a whole number.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// "dd/mm/yyyy" with the slash replaced by the locale's date separator.
QString formatDateStamp(const QDate &date, const QLocale &locale);

// Whether `text` is a date as formatDateStamp writes it under some locale: two digits, a
// separator, two digits, the same separator, four digits, making a day of the calendar. Any
// locale's separator, so a list exported under another language comes back.
bool isDateStamp(QStringView text);
class Store {
public:
    using Clock = std::function<QDate()>;

    static constexpr QStringView RegistryBase =
        u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ZolPing";
    // Keys under RegistryBase.
    static constexpr QStringView RecordKeyName = u"Record_IP";
    static constexpr QStringView DateKeyName = u"Date_Stamp";
    static constexpr QStringView GeometryKeyName = u"ScreenPosition";
    static QString keyPath(QStringView keyName);

    // $XDG_CONFIG_HOME/zolping/registry.db (~/.config/zolping/registry.db by default). The
    // store is the user's own: per-user settings are what Linux users expect.
    static QString defaultFilePath();

    explicit Store(
        const QString &filePath = defaultFilePath(),
        Clock today = [] { return QDate::currentDate(); }, const QLocale &locale = QLocale());

    QString filePath() const { return m_filePath; }

    // In the order the hosts were first recorded.
    QList<RecordedHost> LoadPingList() const;
    QList<Favourite> LoadFavourites() const;
    // Address, name and date of each recorded host, read together, in the same order.
    QList<DatedHost> loadRecordedHosts() const;
    // Records (or re-records) a host with today's date.
    void AddFavourite(const QString &address, const QString &name) const;
    // Records (or re-records) several hosts, all in one write: each with its date as given, or
    // with today's where it has none. Returns the hosts as written (each with its date).
    QList<DatedHost> addFavourites(const QList<DatedHost> &hosts) const;
    // Forgets the recorded hosts; their dates stay but are never listed again.
    void DeleteRecordedList() const;

    // Writes only what differs from the stored values: it runs on every mouse movement.
    void SaveGeometry(int width, int height, int left, int top) const;
    // Applies width, height, top and left in that order; throws ConversionError at the first
    // value that is missing or not a whole number, with the earlier ones applied.
    void RestoreGeometry(const GeometryTarget &target) const;

private:
    QString m_filePath;
    Clock m_today;
    QLocale m_locale;
};
