/*
 * Keeps the tray icon showing the worst state among the listed hosts. It holds each address's last
 * state and a count of addresses per state, both updated from the host list's echo, removal and
 * clear signals. setSettings rebuilds both from the host statistics, and every change ends in
 * show. show passes the icon and tool tip to the tray icon only when they differ from what it last
 * set. While disabled the table stays empty, so the program's icon and tool tip are shown.
 */
#include "monitor/traystate.h"

#include "monitor/stateicons.h"
#include "monitor/trayicon.h"

#include <QStringList>

namespace {

std::size_t indexOf(HostState state) {
    // The state's value indexes m_counts directly.
    return static_cast<std::size_t>(state);
}

} // namespace

TrayState::TrayState(const HostList &hosts, TTrayIcon &trayIcon, const QIcon &programIcon,
                     const QString &programToolTip, QObject *parent)
    : QObject(parent), m_hosts(hosts), m_trayIcon(trayIcon), m_programIcon(programIcon),
      m_programToolTip(programToolTip), m_shownToolTip(programToolTip) {
    // HostState's values go from the best to the worst, NotMeasured first.
    static_assert(HostState::NotMeasured < HostState::Good && HostState::Good < HostState::Slow &&
                  HostState::Slow < HostState::VerySlow && HostState::VerySlow < HostState::Lossy &&
                  HostState::Lossy < HostState::Down);
    connect(&hosts, &HostList::echoRecorded, this, &TrayState::echoRecorded);
    connect(&hosts, &HostList::removed, this, &TrayState::removed);
    connect(&hosts, &HostList::cleared, this, &TrayState::cleared);
}

void TrayState::setSettings(const UserSettings &settings) {
    m_enabled = settings.trayShowsWorstState;
    m_states.clear();
    // When disabled, all counts stay at zero, so show falls back to the program's icon and tool
    // tip.
    m_counts.fill(0);
    if (m_enabled) {
        for (const QString &address : m_hosts.addresses()) {
            const HostStats *stats = m_hosts.stats().find(address);
            setState(address, stats ? stats->state() : HostState::NotMeasured);
        }
    }
    show();
}

HostState TrayState::worstState() const {
    // Scans from the highest index down to 1 and never returns index 0: counts {0,3,2,0,1,0} give
    // HostState(4).
    for (std::size_t i = m_counts.size(); i-- > 1;)
        if (m_counts[i] > 0)
            return HostState(i);
    return HostState::NotMeasured;
}

QString TrayState::toolTip() const {
    const int down = m_counts[indexOf(HostState::Down)];
    const int lossy = m_counts[indexOf(HostState::Lossy)];
    // Slow and VerySlow are counted together: 2 down, 1 slow and 2 very slow read "Zol Ping: 2
    // down, 3 slow".
    const int slow = m_counts[indexOf(HostState::Slow)] + m_counts[indexOf(HostState::VerySlow)];
    QStringList parts;
    if (down > 0)
        parts.append(QStringLiteral("%1 down").arg(down));
    if (lossy > 0)
        parts.append(QStringLiteral("%1 lossy").arg(lossy));
    if (slow > 0)
        parts.append(QStringLiteral("%1 slow").arg(slow));
    if (parts.isEmpty())
        return QStringLiteral("Zol Ping: none down or slow");
    return QStringLiteral("Zol Ping: ") + parts.join(QStringLiteral(", "));
}

void TrayState::echoRecorded(const HostList::EchoRecord &echo) {
    if (!m_enabled || echo.row < 0)
        return;
    setState(echo.address, echo.state);
    show();
}

void TrayState::removed(qsizetype, const QString &address) {
    // Sent for each entry of the address, all of them gone already.
    if (const auto found = m_states.constFind(address); found != m_states.cend()) {
        --m_counts[indexOf(*found)];
        m_states.erase(found);
        show();
    }
}

void TrayState::cleared() {
    m_states.clear();
    m_counts.fill(0);
    show();
}

void TrayState::setState(const QString &address, HostState state) {
    auto found = m_states.find(address);
    if (found == m_states.end()) {
        m_states.insert(address, state);
    } else {
        // A known address moves its one count from its old state to the new one, so the counts
        // always sum to the number of addresses in the table.
        --m_counts[indexOf(*found)];
        *found = state;
    }
    ++m_counts[indexOf(state)];
}

void TrayState::show() {
    // Nothing measured yet (or the list empty): the program's icon, as with the state off.
    const HostState worst = worstState();
    const std::optional<HostState> shown =
        m_enabled && worst != HostState::NotMeasured ? std::optional(worst) : std::nullopt;
    const QString tip = m_enabled ? toolTip() : m_programToolTip;
    // The first show while disabled calls neither setter, since m_shown starts empty and the shown
    // tip starts as the program's.
    if (shown != m_shown) {
        m_shown = shown;
        m_trayIcon.SetIcon(shown ? stateIcon(*shown) : m_programIcon);
    }
    if (tip != m_shownToolTip) {
        m_shownToolTip = tip;
        m_trayIcon.SetToolTip(tip);
    }
}
