/*
 * Holds parallel name and address lists, an AddressIndex to each address's first row, and
 * statistics per address. Every change emits its signal only after the lists, index and statistics
 * agree. recordEcho credits an echo to the first row of its address, records it in the statistics
 * and the log, and reports the host's new state.
 */
#include "hosts/hostlist.h"

#include "hosts/pingtext.h"

#include <QList>

HostList::HostList(QObject *parent) : QObject(parent) {}

void HostList::add(const QString &name, const QString &address) {
    add(QList<Entry>{{name, address}});
}

void HostList::add(const QList<Entry> &entries) {
    if (entries.isEmpty())
        return;
    const qsizetype first = m_addresses.size();
    // For a single entry, append grows the lists itself.
    if (entries.size() > 1) { // reserving one more at a time would copy the list each time
        m_names.reserve(first + entries.size());
        m_addresses.reserve(first + entries.size());
        m_index.reserve(first + entries.size());
    }
    for (const Entry &entry : entries) {
        m_names.append(entry.name);
        m_addresses.append(entry.address);
        m_index.appended(entry.address, m_addresses.size() - 1);
    }
    emit added(first, entries.size());
}

void HostList::remove(const QString &address) {
    if (!m_index.contains(address))
        return;
    const QString gone = address; // `address` may be one of the entries about to go
    QList<qsizetype> rows;
    // Walks from the end so each removeAt leaves the rows still to visit in place. For rows 1 and
    // 3, row 3 goes first and row 1 is then still row 1. The rows are emitted in descending order,
    // each valid when handled in turn.
    for (qsizetype row = m_addresses.size() - 1; row >= 0; --row) {
        if (m_addresses.at(row) != gone)
            continue;
        m_names.removeAt(row);
        m_addresses.removeAt(row);
        rows.append(row);
    }
    // A removal shifts every later row, so the index is rebuilt rather than patched.
    m_index.rebuild(m_addresses);
    m_stats.forget(gone);
    for (const qsizetype row : rows)
        emit removed(row, gone);
}

void HostList::clear() {
    m_names.clear();
    m_addresses.clear();
    m_index.rebuild({});
    m_stats.clear();
    emit cleared();
}

void HostList::rename(qsizetype row, const QString &name) {
    m_names[row] = name;
    emit renamed(row);
}

HostList::EchoRecord HostList::recordEcho(const QString &address, int replies, quint32 roundTripMs,
                                          int status, const QDateTime &when) {
    const qsizetype row = m_index.firstRow(address);
    // An unknown address returns an empty record and emits nothing.
    if (row < 0)
        return {};
    const bool answered = replies > 0;
    EchoRecord echo{row, m_addresses.at(row), pingText(replies, roundTripMs, status)};
    echo.change = m_stats.record(echo.address, {when, answered, roundTripMs});
    echo.answered = answered;
    echo.roundTripMs = roundTripMs;
    // The log holds "ok" for an answered echo and the ping text otherwise.
    static const QString ok = QStringLiteral("ok");
    m_log.append(
        {when, m_names.at(row), echo.address, answered, roundTripMs, answered ? ok : echo.text});
    // The state is read after recording, so it reflects this echo.
    echo.state = m_stats.find(echo.address)->state(m_stats.rules());
    emit echoRecorded(echo);
    return echo;
}

void HostList::setStateRules(const StateRules &rules) {
    // Unchanged rules emit nothing.
    if (rules == m_stats.rules())
        return;
    m_stats.setRules(rules);
    emit statesChanged();
}

HostState HostList::state(const QString &address) const {
    const HostStats *stats = m_stats.find(address);
    return stats ? stats->state(m_stats.rules()) : HostState::NotMeasured;
}
