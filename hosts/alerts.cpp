#include "hosts/alerts.h"

#include <algorithm>

Alerts::Alerts(const HostList &hosts, QObject *parent) : QObject(parent), m_hosts(hosts) {
    connect(&hosts, &HostList::echoRecorded, this, &Alerts::echoRecorded);
    connect(&hosts, &HostList::removed, this, &Alerts::forget);
    connect(&hosts, &HostList::cleared, this, [this] { m_watches.clear(); });
}

void Alerts::setSettings(const UserSettings &settings) {
    // A kind switched on starts counting afresh: what was counted before it was off is stale.
    const bool slowOn = settings.slowNotices && !m_settings.slowNotices;
    const bool lossOn = settings.lossNotices && !m_settings.lossNotices;
    for (Watch &watch : m_watches) {
        if (slowOn) {
            watch.slowInRow = 0;
            watch.slowArmed = true;
        }
        if (lossOn)
            watch.lossArmed = true;
    }
    m_settings = settings;
}

void Alerts::forget(qsizetype, const QString &address) {
    // removed() comes for every entry of the address, which goes as a whole.
    m_watches.remove(address);
}

QString Alerts::hostText(const HostList::EchoRecord &echo) const {
    const QString &name = m_hosts.name(echo.row);
    return name == echo.address ? echo.address : QStringLiteral("%1 (%2)").arg(name, echo.address);
}

void Alerts::echoRecorded(const HostList::EchoRecord &echo) {
    if (echo.row < 0)
        return;
    // In the tray every notice switched on is given, as down and back always were; while the
    // window is shown, only when asked for then too.
    const bool wanted = m_inTray || m_settings.noticesWhenShown;

    if (echo.change != HostStats::Change::None && m_settings.downUpNotices && wanted) {
        const QString host = hostText(echo);
        if (echo.change == HostStats::Change::WentDown)
            emit noticeDue(Kind::WentDown, QStringLiteral("Server down"),
                           QStringLiteral("%1 stopped answering: %2 echoes in a row got no reply.")
                               .arg(host)
                               .arg(m_settings.downAfter));
        else
            emit noticeDue(Kind::CameBack, QStringLiteral("Server back"),
                           QStringLiteral("%1 answers again.").arg(host));
    }

    // Slow and loss are counted only while their notices are on: the reply handler of a
    // player who wants neither costs what it did.
    if (!m_settings.slowNotices && !m_settings.lossNotices)
        return;
    const HostStats *stats = m_hosts.stats().find(echo.address);
    if (!stats)
        return;
    Watch &watch = m_watches[echo.address];

    // Slow: answered echoes only. A lost one is the loss and down notices' business; it neither
    // counts nor breaks the run, unless the host is down, which ends it.
    if (m_settings.slowNotices) {
        if (echo.answered) {
            if (echo.roundTripMs >= quint32(std::max(m_settings.slowMs, 0))) {
                ++watch.slowInRow;
                if (watch.slowInRow >= m_settings.slowPasses && watch.slowArmed) {
                    watch.slowArmed = false;
                    if (wanted)
                        emit noticeDue(Kind::Slow, QStringLiteral("Server slow"),
                                       QStringLiteral("%1 took %2 ms or longer %3 times in a row "
                                                      "(last: %4 ms).")
                                           .arg(hostText(echo))
                                           .arg(m_settings.slowMs)
                                           .arg(watch.slowInRow)
                                           .arg(echo.roundTripMs));
                }
            } else {
                watch.slowInRow = 0;
                watch.slowArmed = true;
            }
        } else if (stats->isDown()) {
            watch.slowInRow = 0;
        }
    }

    // Loss over the last lossEchoes: echoes not sent yet count as answered, so a host's first
    // lost echo is not 100 % loss. A host that is down loses everything, which its down notice
    // says; its loss notice waits until it has recovered from that as well.
    if (m_settings.lossNotices) {
        const int counted = int(std::min<quint64>(stats->sent(), lossEchoes));
        const int lost = qRound(stats->lossPercent(lossEchoes) * counted / 100.0);
        if (stats->isDown()) {
            watch.lossArmed = false;
        } else if (lost * 100 > m_settings.lossPercent * lossEchoes) {
            if (watch.lossArmed) {
                watch.lossArmed = false;
                if (wanted)
                    emit noticeDue(Kind::Loss, QStringLiteral("Server losing echoes"),
                                   QStringLiteral("%1 lost %2 of its last %3 echoes.")
                                       .arg(hostText(echo))
                                       .arg(lost)
                                       .arg(lossEchoes));
            }
        } else if (lost == 0) {
            watch.lossArmed = true;
        }
    }
}
