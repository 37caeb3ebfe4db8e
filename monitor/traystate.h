#pragma once
// TrayState: the tray icon as a glance at all hosts. When the settings ask for it, the icon is
// the row icon of the worst state among the hosts (Down > Lossy > VerySlow > Slow > Good) and
// its tool tip counts the hosts in trouble; otherwise the icon and tool tip stay the program's.
// The counts follow the host list's signals, a step per echo, so a long list costs no more.

#include "hosts/hostlist.h"
#include "store/usersettings.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QString>

#include <array>
#include <optional>

class TTrayIcon;

class TrayState : public QObject {
    Q_OBJECT
public:
    // `programIcon` and `programToolTip` are what the icon shows when it shows no state.
    TrayState(const HostList &hosts, TTrayIcon &trayIcon, const QIcon &programIcon,
              const QString &programToolTip, QObject *parent = nullptr);

    // Only trayShowsWorstState matters here. The hosts' states are read again, as thresholds
    // may have changed with it.
    void setSettings(const UserSettings &settings);
    bool showsWorstState() const { return m_enabled; }

    // The worst state among the listed hosts; NotMeasured while none was measured.
    HostState worstState() const;
    // "Zol Ping: 2 down, 1 lossy, 3 slow", or "Zol Ping: none down or slow".
    QString toolTip() const;

private:
    void echoRecorded(const HostList::EchoRecord &echo);
    void removed(qsizetype row, const QString &address);
    void cleared();
    void setState(const QString &address, HostState state);
    void show();

    const HostList &m_hosts;
    TTrayIcon &m_trayIcon;
    QIcon m_programIcon;
    QString m_programToolTip;
    bool m_enabled = false;
    QHash<QString, HostState> m_states; // per address: its entries share one record
    std::array<int, 6> m_counts{};      // hosts in each state
    std::optional<HostState> m_shown;   // the state the icon shows; none: the program's icon
    QString m_shownToolTip;
};
