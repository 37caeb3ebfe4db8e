/*
 * Keeps the favourites in store order, with a hash from case-folded address to row. merge() is the
 * path by which store results enter the list: it appends new addresses and updates known ones in
 * place. rename() and deleteAll() write to the store before they change the list.
 */
#include "hosts/favouritelist.h"

#include "store/settings.h"

namespace {

QString key(const QString &address) {
    return address.toCaseFolded();
}

} // namespace

FavouriteList::FavouriteList(const Store &store, QObject *parent)
    : QObject(parent), m_store(store) {}

qsizetype FavouriteList::rowOf(const QString &address) const {
    return m_rows.value(key(address), -1);
}

void FavouriteList::merge(const QList<DatedHost> &hosts) {
    // Rows from `first` on are appended by this call, so added() covers them.
    const qsizetype first = m_hosts.size();
    for (const DatedHost &host : hosts) {
        const QString folded = key(host.address);
        const auto found = m_rows.constFind(folded);
        if (found == m_rows.cend()) {
            // The row is inserted before the append, so it equals the new host's index.
            m_rows.insert(folded, m_hosts.size());
            m_hosts.append(host);
            continue;
        }
        // The address keeps its first spelling, as the store keeps it.
        DatedHost &kept = m_hosts[*found];
        if (kept.name == host.name && kept.dateAdded == host.dateAdded)
            continue; // recorded again as it stands (a list imported again): nothing to show
        kept.name = host.name;
        kept.dateAdded = host.dateAdded;
        // A duplicate within the same batch lands at or after `first`. Its update is already
        // covered by added(), so changed() is emitted only for rows that existed before the call.
        if (*found < first)
            emit changed(*found);
    }
    if (m_hosts.size() > first)
        emit added(first, m_hosts.size() - first);
}

void FavouriteList::record(const QList<DatedHost> &hosts) {
    merge(m_store.addFavourites(hosts));
}

void FavouriteList::deleteAll() {
    m_store.DeleteRecordedList();
    m_hosts.clear();
    m_rows.clear();
    emit cleared();
}

bool FavouriteList::rename(const QString &address, const QString &name) {
    if (!renameRecordedHost(m_store, address, name))
        return false;
    // The lookup folds case, so the row is found whatever spelling `address` uses.
    const qsizetype row = rowOf(address);
    if (row >= 0) {
        m_hosts[row].name = name;
        emit changed(row);
    }
    return true;
}
