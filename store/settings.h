#pragma once
// Values the window keeps beside the hosts and its place, under the Settings key of the store
// file. The other keys and their layout are the store's own (store.h).

#include "store/store.h"
#include "store/usersettings.h"

#include <QString>
#include <QStringView>

inline constexpr QStringView settingsKeyName = u"Settings";

// The value `name` under Settings; empty when it was never written.
QString readSetting(const Store &store, const QString &name);
// Writes the value in one transaction; a value already holding `value` is not written again.
void writeSetting(const Store &store, const QString &name, const QString &value);

// Whether an echo of the refresh ends before the next pass falls due.
constexpr bool echoTimeoutFits(const UserSettings &settings) {
    return settings.echoTimeoutMs < settings.refreshIntervalS * 1000;
}

// The user's settings as stored, one value per field under a readable name ("RefreshInterval",
// "SlowMs", "Sound"...). A value never written is its default; one that is not what its field
// holds (not a whole number, out of range, a threshold out of order, a time-out not shorter
// than the interval) is its default too, with one line on stderr naming it.
UserSettings readUserSettings(const Store &store);
// Every value in one transaction; values already holding what they should are not rewritten.
void writeUserSettings(const Store &store, const UserSettings &settings);

// Gives the recorded host `address` the name `name`, keeping its date and its place among the
// recorded hosts. False, with nothing written, when the address is not recorded.
bool renameRecordedHost(const Store &store, const QString &address, const QString &name);
