#pragma once
// The favourites as the store records them, in its order: the one owner of the favourites
// table's entries. Every change goes to the store first and then here, from what was written,
// without reading the store back; whatever shows the favourites follows the signals.

#include "store/store.h"

#include <QHash>
#include <QList>
#include <QObject>

class FavouriteList : public QObject {
    Q_OBJECT
public:
    explicit FavouriteList(const Store &store, QObject *parent = nullptr);

    qsizetype size() const { return m_hosts.size(); }
    const DatedHost &at(qsizetype row) const { return m_hosts.at(row); }
    // The row of the favourite recorded for `address` (compared without case, as the store
    // does), or -1.
    qsizetype rowOf(const QString &address) const;

    // Takes in hosts as the store holds them, read or just written: one recorded already keeps
    // its row and takes the new name and date (told by changed() only when either differs), a
    // new one comes last.
    void merge(const QList<DatedHost> &hosts);
    // Records the hosts (each with its date, or today's) and shows them as written.
    void record(const QList<DatedHost> &hosts);
    // Forgets every favourite, in the store too.
    void deleteAll();
    // Gives the favourite of `address` another name, keeping its date and its row; false, with
    // nothing written, when the address has no favourite.
    bool rename(const QString &address, const QString &name);

signals:
    // Rows first .. first + count - 1 were appended.
    void added(qsizetype first, qsizetype count);
    void changed(qsizetype row);
    void cleared();

private:
    const Store &m_store;
    QList<DatedHost> m_hosts;
    QHash<QString, qsizetype> m_rows; // by case-folded address
};
