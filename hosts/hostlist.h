#pragma once
// The listed hosts and what their echoes told: the one owner of the ping list's entries (a name
// and an address each, in the order they were added; an address may be listed twice), of the
// index that finds an address's first entry, of each host's statistics and of the ping log.
// Whatever shows the list (the window's table, the history windows, the tray's notices)
// follows its signals; nothing else keeps a copy in step.

#include "hosts/addressindex.h"
#include "hosts/hoststats.h"
#include "hosts/pinglog.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

class HostList : public QObject {
    Q_OBJECT
public:
    // What one echo changed.
    struct EchoRecord {
        qsizetype row = -1; // the address's first entry, the one that shows it; -1: not listed
        QString address;
        QString text; // the Ping text: "31< ms", "Timed out", "Unreachable" or "No reply"
        HostState state = HostState::NotMeasured;
        HostStats::Change change = HostStats::Change::None; // not None: a notice is due
        bool answered = false;
        quint32 roundTripMs = 0; // meaningful only when answered
    };

    // A name and an address, as added.
    struct Entry {
        QString name;
        QString address;
    };

    explicit HostList(QObject *parent = nullptr);

    qsizetype size() const { return m_addresses.size(); }
    bool isEmpty() const { return m_addresses.isEmpty(); }
    const QString &name(qsizetype row) const { return m_names.at(row); }
    const QString &address(qsizetype row) const { return m_addresses.at(row); }
    // Every entry's address, in order, twice where listed twice: what a refresh pass pings.
    const QStringList &addresses() const { return m_addresses; }
    bool contains(const QString &address) const { return m_index.contains(address); }
    // The first entry of `address` (exact text), or -1.
    qsizetype firstRow(const QString &address) const { return m_index.firstRow(address); }

    // Appends an entry. An address listed already is listed again and shares its record.
    void add(const QString &name, const QString &address);
    // Appends the entries in order, with one signal for them all: what shows the list takes
    // thousands of rows (a start, an import) in one step.
    void add(const QList<Entry> &entries);
    // Removes every entry of `address` and forgets its record; the log keeps its echoes.
    void remove(const QString &address);
    // Removes every entry and forgets every record; the log keeps its echoes.
    void clear();
    // Gives the entry at `row` another name; echoes from now on are logged under it.
    void rename(qsizetype row, const QString &name);

    // One echo to `address` (its reply count, round trip and IP status, as the echo client
    // leaves them), counted in the host's record and the ping log under the name of its first
    // entry. An address that is not listed is not measured: nothing is recorded, row is -1.
    EchoRecord recordEcho(const QString &address, int replies, quint32 roundTripMs, int status,
                          const QDateTime &when);

    const HostStatsTable &stats() const { return m_stats; }
    // The rules of every host's state; a change re-reads every state at once (statesChanged).
    void setStateRules(const StateRules &rules);
    // A host's state under the rules now in force; NotMeasured when it has no record.
    HostState state(const QString &address) const;
    const PingLog &log() const { return m_log; }

signals:
    // `count` entries were appended from `first` on; they are the last.
    void added(qsizetype first, qsizetype count);
    // The entry that stood at `row` is gone. Sent once the list is as it stays, for each entry
    // removed, highest row first: taking each away in turn leaves a copy of the rows in step.
    void removed(qsizetype row, const QString &address);
    void cleared();
    // The entry at `row` has a new name.
    void renamed(qsizetype row);
    // An echo to a listed address was recorded.
    void echoRecorded(const HostList::EchoRecord &echo);
    // The state rules changed: any host's state may have, without an echo.
    void statesChanged();

private:
    QStringList m_names;
    QStringList m_addresses;
    AddressIndex m_index;
    HostStatsTable m_stats;
    PingLog m_log;
};
