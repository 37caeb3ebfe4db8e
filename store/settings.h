#pragma once
// Values the window keeps beside the hosts and its place, under the Settings key of the store
// file. The other keys and their layout are the store's own (store.h).

#include "store/store.h"

#include <QString>
#include <QStringView>

inline constexpr QStringView settingsKeyName = u"Settings";

// The value `name` under Settings; empty when it was never written.
QString readSetting(const Store &store, const QString &name);
// Writes the value in one transaction; a value already holding `value` is not written again.
void writeSetting(const Store &store, const QString &name, const QString &value);

// Gives the recorded host `address` the name `name`, keeping its date and its place among the
// recorded hosts. False, with nothing written, when the address is not recorded.
bool renameRecordedHost(const Store &store, const QString &address, const QString &name);
