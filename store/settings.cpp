#include "store/settings.h"

#include "store/registry.h"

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
    if (!registry.ValueExists(name) || registry.ReadString(name) != value)
        registry.WriteString(name, value);
    registry.CloseKey();
    transaction.commit();
}

bool renameRecordedHost(const Store &store, const QString &address, const QString &name) {
    Registry registry(store.filePath());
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
