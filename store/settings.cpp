/*
 * Reads and writes values under the Settings key, and renames recorded hosts, through a
 * short-lived Registry on the store's file. The two tables map each UserSettings field to its
 * stored name. readUserSettings and writeUserSettings walk both tables in the same order, so a
 * first write stores the values in table order. Reading fetches every value at once and matches
 * names case-folded. It checks each value against its range or the exact true/false text, then
 * checks the rules that tie fields together, and falls back to the default with a warning on each
 * failure. Writes run inside a WriteTransaction and touch only values whose text differs.
 */
#include "store/settings.h"

#include "store/registry.h"

#include <QDebug>
#include <QHash>

// OpenKey without creating leaves a missing store or key untouched, and the setting then reads as
// empty.
QString readSetting(const Store &store, const QString &name) {
    Registry registry(store.filePath());
    if (!registry.OpenKey(Store::keyPath(settingsKeyName), false))
        return QString();
    return registry.ReadString(name);
}

void writeSetting(const Store &store, const QString &name, const QString &value) {
    Registry registry(store.filePath());
    // A view setting need not survive a power cut: the commit does not wait for the disk.
    Registry::WriteTransaction transaction(registry, Durability::ProcessSafe);
    registry.OpenKey(Store::keyPath(settingsKeyName), true);
    // ReadString gives "" for a missing name, so without ValueExists a first write of "" would be
    // skipped and the name never created.
    if (!registry.ValueExists(name) || registry.ReadString(name) != value)
        registry.WriteString(name, value);
    registry.CloseKey();
    transaction.commit();
}

bool renameRecordedHost(const Store &store, const QString &address, const QString &name) {
    Registry registry(store.filePath());
    // An early return drops the transaction uncommitted: nothing lands, and OpenKey with false
    // creates no key.
    Registry::WriteTransaction transaction(registry, Durability::PowerSafe);
    // Rewriting a value keeps its place; the date lives under its own key and is left alone.
    if (!registry.OpenKey(Store::keyPath(Store::RecordKeyName), false) ||
        !registry.ValueExists(address))
        return false;
    registry.WriteString(address, name);
    registry.CloseKey();
    transaction.commit();
    return true;
}

namespace {

// A whole-number field: its stored name, its place in UserSettings and its range.
struct NumberField {
    const char *name;
    // A pointer to member, applied with .* both to the settings being built and to a
    // default-constructed UserSettings for the fallback text.
    int UserSettings::*value;
    // Both bounds are inclusive: a stored "0" for a field with least 1 is rejected.
    int least;
    int most;
};

struct SwitchField {
    const char *name;
    bool UserSettings::*value;
};

using namespace usersettings;
constexpr NumberField numberFields[] = {
    {"RefreshInterval", &UserSettings::refreshIntervalS, minRefreshIntervalS, maxRefreshIntervalS},
    {"EchoTimeoutMs", &UserSettings::echoTimeoutMs, minEchoTimeoutMs, maxEchoTimeoutMs},
    {"SlowMs", &UserSettings::slowMs, minThresholdMs, maxThresholdMs},
    {"VerySlowMs", &UserSettings::verySlowMs, minThresholdMs, maxThresholdMs},
    {"DownAfter", &UserSettings::downAfter, minDownAfter, maxDownAfter},
    {"LossWindow", &UserSettings::lossWindow, minLossWindow, maxLossWindow},
    {"SlowNoticePasses", &UserSettings::slowPasses, minSlowPasses, maxSlowPasses},
    {"LossNoticePercent", &UserSettings::lossPercent, minLossPercent, maxLossPercent},
};

constexpr SwitchField switchFields[] = {
    {"DownUpNotices", &UserSettings::downUpNotices},
    {"NoticesWhenShown", &UserSettings::noticesWhenShown},
    {"SlowNotices", &UserSettings::slowNotices},
    {"LossNotices", &UserSettings::lossNotices},
    {"Sound", &UserSettings::sound},
    {"TrayShowsWorstState", &UserSettings::trayShowsWorstState},
};

// Switches are accepted only in these exact lowercase spellings; "True" or "1" falls back to the
// default.
const QString yes = QStringLiteral("true");
const QString no = QStringLiteral("false");

// Truncating to 80 characters before simplified() also folds any line breaks in the stored text
// into spaces.
void warnFallback(const char *name, const QString &stored, const QString &why,
                  const QString &used) {
    // One line, however the stored text goes on.
    qWarning().noquote() << QStringLiteral("zolping: the stored setting %1 \"%2\" %3; using %4")
                                .arg(QLatin1String(name), stored.left(80).simplified(), why, used);
}

} // namespace

UserSettings readUserSettings(const Store &store) {
    QHash<QString, QString> stored; // by case-folded name, as the registry compares names
    {
        Registry registry(store.filePath());
        if (registry.OpenKey(Store::keyPath(settingsKeyName), false)) {
            for (const RegistryValue &value : registry.ReadValues())
                stored.insert(value.name.toCaseFolded(), value.data);
        }
    }
    const UserSettings defaults;
    // Starts out as all defaults, so a value that is missing or rejected keeps its default without
    // any assignment.
    UserSettings settings;
    for (const NumberField &field : numberFields) {
        const auto found = stored.constFind(QString::fromLatin1(field.name).toCaseFolded());
        if (found == stored.cend())
            continue;
        bool isNumber = false;
        const int value = found->toInt(&isNumber);
        if (isNumber && value >= field.least && value <= field.most) {
            settings.*field.value = value;
            continue;
        }
        warnFallback(
            field.name, *found,
            QStringLiteral("is not a whole number from %1 to %2").arg(field.least).arg(field.most),
            QString::number(defaults.*field.value));
    }
    for (const SwitchField &field : switchFields) {
        const auto found = stored.constFind(QString::fromLatin1(field.name).toCaseFolded());
        if (found == stored.cend())
            continue;
        if (*found == yes || *found == no) {
            settings.*field.value = *found == yes;
            continue;
        }
        warnFallback(field.name, *found, QStringLiteral("is neither true nor false"),
                     defaults.*field.value ? yes : no);
    }
    // Values good alone may still disagree: the later one of each pair gives way.
    if (settings.verySlowMs <= settings.slowMs) {
        // For example, with SlowMs 900 and VerySlowMs 800, VerySlowMs takes its default. If that
        // default is still not above 900, SlowMs takes its own default too.
        warnFallback("VerySlowMs", QString::number(settings.verySlowMs),
                     QStringLiteral("is not above SlowMs (%1)").arg(settings.slowMs),
                     QString::number(defaults.verySlowMs));
        settings.verySlowMs = defaults.verySlowMs;
        if (settings.verySlowMs <= settings.slowMs) {
            warnFallback("SlowMs", QString::number(settings.slowMs),
                         QStringLiteral("is not below VerySlowMs (%1)").arg(settings.verySlowMs),
                         QString::number(defaults.slowMs));
            settings.slowMs = defaults.slowMs;
        }
    }
    if (!echoTimeoutFits(settings)) {
        // The default may not fit a short interval either: half the interval does.
        const int fallback = defaults.echoTimeoutMs < settings.refreshIntervalS * 1000
                                 ? defaults.echoTimeoutMs
                                 : settings.refreshIntervalS * 1000 / 2;
        // For example, a 1 s interval with EchoTimeoutMs 1000 does not fit. The fallback is the
        // default when it is under 1000 ms, otherwise 500.
        warnFallback("EchoTimeoutMs", QString::number(settings.echoTimeoutMs),
                     QStringLiteral("is not shorter than the refresh interval (%1 s)")
                         .arg(settings.refreshIntervalS),
                     QString::number(fallback));
        settings.echoTimeoutMs = fallback;
    }
    return settings;
}

void writeUserSettings(const Store &store, const UserSettings &settings) {
    QList<RegistryValue> values;
    // Numbers first, then switches, in table order. A key written for the first time lists its
    // values in this order.
    for (const NumberField &field : numberFields)
        values.append({QString::fromLatin1(field.name), QString::number(settings.*field.value)});
    for (const SwitchField &field : switchFields)
        values.append({QString::fromLatin1(field.name), settings.*field.value ? yes : no});
    Registry registry(store.filePath());
    Registry::WriteTransaction transaction(registry, Durability::PowerSafe);
    registry.OpenKey(Store::keyPath(settingsKeyName), true);
    // Names are case-folded as in readUserSettings, so a value stored under another spelling
    // counts as the same one and keeps that spelling.
    QHash<QString, QString> stored;
    for (const RegistryValue &value : registry.ReadValues())
        stored.insert(value.name.toCaseFolded(), value.data);
    QList<RegistryValue> changed;
    for (const RegistryValue &value : std::as_const(values)) {
        const auto found = stored.constFind(value.name.toCaseFolded());
        if (found == stored.cend() || *found != value.data)
            changed.append(value);
    }
    // With nothing changed no write is made, so the write lock is never taken, unless OpenKey had
    // to create the key.
    if (!changed.isEmpty())
        registry.WriteStrings(changed);
    registry.CloseKey();
    transaction.commit();
}
