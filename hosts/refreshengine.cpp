#include "hosts/refreshengine.h"

#include "hosts/hostlist.h"
#include "ping/hosttext.h"
#include "ping/icmp.h"
#include "ping/ipstatus.h"
#include "ping/ping.h"

#include <QDateTime>
#include <QTimer>

RefreshEngine::RefreshEngine(HostList &hosts, QObject *parent)
    : QObject(parent), m_hosts(hosts), m_timer(new QTimer(this)), m_pinger(new TPing(this)) {
    m_pinger->setObjectName(QStringLiteral("RepeatPing"));
    m_pinger->SetSize(echoDataSize);
    m_pinger->SetTimeout(defaultEchoTimeoutMs);
    m_pinger->SetOnEchoReply([this](TICMP *sender, int replies) { recordEcho(sender, replies); });

    m_timer->setObjectName(QStringLiteral("PingTimer"));
    m_timer->setInterval(defaultIntervalMs);
    // A pass blocks the thread; QTimer lets ticks that fall due meanwhile lapse, so passes
    // never pile up behind one another.
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_guard)
            m_guard([this] { runPass(); });
        else
            runPass();
    });
    m_timer->start();
}

RefreshEngine::~RefreshEngine() {
    // The echo client goes before the host list it records into.
    delete m_pinger;
}

int RefreshEngine::intervalMs() const {
    return m_timer->interval();
}

void RefreshEngine::setIntervalMs(int ms) {
    if (ms != m_timer->interval())
        m_timer->setInterval(ms);
}

int RefreshEngine::echoTimeoutMs() const {
    return m_pinger->Timeout();
}

void RefreshEngine::setEchoTimeoutMs(int ms) {
    m_pinger->SetTimeout(ms);
}

void RefreshEngine::setPaused(bool paused) {
    if (paused)
        m_timer->stop();
    else
        m_timer->start();
}

bool RefreshEngine::isPaused() const {
    return !m_timer->isActive();
}

void RefreshEngine::runPass() {
    emit passStarted();
    // A copy: the pass goes over the list as it was when the tick came.
    const QStringList addresses = m_hosts.addresses();
    for (const QString &address : addresses) {
        if (hosttext::missingInterface(address)) {
            // A link-local host whose interface has gone (an adapter unplugged): no echo can
            // leave, just as when its route has gone.
            m_hosts.recordEcho(address, 0, 0, ipstatus::destNetUnreachable,
                               QDateTime::currentDateTimeUtc());
            continue;
        }
        m_pinger->SetAddress(address);
        m_pinger->Ping();
    }
    emit passFinished();
}

void RefreshEngine::recordEcho(TICMP *sender, int replies) {
    // Only the hosts of the list are measured; the list tells the rows and the notices.
    m_hosts.recordEcho(sender->HostIP(), replies, sender->Reply().RoundTripTime,
                       sender->LastError(), QDateTime::currentDateTimeUtc());
}
