#pragma once
// Alerts: decides, echo by echo, when the player is to be told about a host: it went down or
// came back, it has been slow for a number of passes in a row, or it loses too many echoes.
// It follows the host list's signals and says what is due; whoever shows notices (the tray's
// balloon, the event sound) follows its signal. Each slow or loss notice is given once, and
// again only after the host has recovered.

#include "hosts/hostlist.h"
#include "store/usersettings.h"

#include <QHash>
#include <QObject>
#include <QString>

class Alerts : public QObject {
    Q_OBJECT
public:
    enum class Kind { WentDown, CameBack, Slow, Loss };
    Q_ENUM(Kind)

    // Loss is counted over this many of a host's last echoes.
    static constexpr int lossEchoes = 10;

    explicit Alerts(const HostList &hosts, QObject *parent = nullptr);

    const UserSettings &settings() const { return m_settings; }
    // Takes effect with the next echo. Slow and loss are counted only while their notices are
    // on; one switched on starts counting then.
    void setSettings(const UserSettings &settings);

    // While the window is in the tray, down and back notices are due whatever the settings
    // say about a shown window; while it is shown, every notice waits on noticesWhenShown.
    bool inTray() const { return m_inTray; }
    void setInTray(bool inTray) { m_inTray = inTray; }

signals:
    // A notice is due: its kind, and the words to show.
    void noticeDue(Alerts::Kind kind, const QString &title, const QString &message);

private:
    // What is counted of one address (shared by its entries, as its statistics are).
    struct Watch {
        int slowInRow = 0;     // answered echoes at or above the slow threshold in a row
        bool slowArmed = true; // a slow notice may be given
        bool lossArmed = true; // a loss notice may be given
    };

    void echoRecorded(const HostList::EchoRecord &echo);
    void forget(qsizetype row, const QString &address);
    QString hostText(const HostList::EchoRecord &echo) const;

    const HostList &m_hosts;
    UserSettings m_settings;
    bool m_inTray = false;
    QHash<QString, Watch> m_watches;
};
