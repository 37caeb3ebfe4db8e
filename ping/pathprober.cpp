#include "ping/pathprober.h"

#include "ping/pathscheduler.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <map>

namespace {

constexpr int roundMs = 1000;
constexpr int maxHops = 30;
// Silent hops in a row past the last one that answered, after which a round gives up.
constexpr int silentHopsLimit = 12;

} // namespace

class PathProber::Private final : public PathScheduler::Client {
public:
    Private(PathProber *q, const QString &destination) : q(q), m_destination(destination) {
        m_roundTimer.setTimerType(Qt::PreciseTimer);
        m_roundTimer.setInterval(roundMs);
        QObject::connect(&m_roundTimer, &QTimer::timeout, q, [this] { startRound(); });
        m_hopTimer.setTimerType(Qt::PreciseTimer);
        m_hopTimer.setSingleShot(true);
        QObject::connect(&m_hopTimer, &QTimer::timeout, q, [this] { sendNext(); });
    }
    ~Private() { PathScheduler::instance().forget(this); }

    void start();
    void stop();

    void probeSettled(const PathProbe &probe) override;
    void probeSkipped(const PathProbe &probe) override;
    void probingFailed(const QString &message) override;

    PathProber *q;
    const QString m_destination;
    bool m_running = false;

private:
    struct Round {
        int nextHop = 1;
        int outstanding = 0;
        int endHop = 0;       // where the destination or an Unreachable answered; 0: not yet
        bool sending = true;  // more hops may go out in this round
        bool ended = false;   // roundEnded has been said
        int lastAnswered = 0; // highest hop a router answered in this round
    };

    void startRound();
    void sendNext();
    int lastHopToSend(const Round &round) const;
    void settledOne(quint32 number, Round &round);

    QTimer m_roundTimer;
    QTimer m_hopTimer;
    quint32 m_round = 0;
    std::map<quint32, Round> m_rounds;
    int m_spacingMs = roundMs;
    // What earlier rounds learnt: the hop the path ended at (0: unknown), the highest hop a
    // router answered at, and who answered each hop, whose budget its next probe spends.
    int m_endHop = 0;
    int m_lastKnownHop = 0;
    std::map<int, QString> m_routers;
};

void PathProber::Private::start() {
    if (m_running)
        return;
    m_running = true;
    m_roundTimer.start();
    startRound();
}

void PathProber::Private::stop() {
    m_running = false;
    m_roundTimer.stop();
    m_hopTimer.stop();
    m_rounds.clear();
    PathScheduler::instance().forget(this);
}

// The highest hop worth a probe: the known end of the path, else a silent stretch past the
// last router heard.
int PathProber::Private::lastHopToSend(const Round &round) const {
    if (round.endHop)
        return round.endHop;
    const int known = std::max(m_lastKnownHop, round.lastAnswered);
    if (m_endHop > known)
        return m_endHop;
    return std::min(maxHops, known + silentHopsLimit);
}

void PathProber::Private::startRound() {
    // A round still sending when the next begins (a path longer than planned) stops there.
    m_hopTimer.stop();
    if (!m_rounds.empty()) {
        const auto last = std::prev(m_rounds.end());
        last->second.sending = false;
        settledOne(last->first, last->second);
    }
    ++m_round;
    m_rounds.emplace(m_round, Round{});
    // Probes spread over the round: as many as the last round needed.
    const int planned = std::max(1, lastHopToSend(m_rounds.at(m_round)));
    m_spacingMs = roundMs / planned;
    sendNext();
}

void PathProber::Private::sendNext() {
    const auto it = m_rounds.find(m_round);
    if (it == m_rounds.end())
        return;
    Round &round = it->second;
    if (!round.sending)
        return;
    if (round.nextHop > lastHopToSend(round)) {
        round.sending = false;
        if (round.outstanding == 0)
            settledOne(m_round, round);
        return;
    }
    PathProbe probe;
    probe.destination = m_destination;
    probe.round = m_round;
    probe.hop = round.nextHop++;
    ++round.outstanding;
    const auto router = m_routers.find(probe.hop);
    auto &scheduler = PathScheduler::instance();
    scheduler.submit(this, probe, router == m_routers.end() ? QString() : router->second,
                     scheduler.clock() + roundMs);
    m_hopTimer.start(m_spacingMs);
}

void PathProber::Private::probeSettled(const PathProbe &probe) {
    const auto it = m_rounds.find(probe.round);
    if (it == m_rounds.end())
        return;
    Round &round = it->second;
    --round.outstanding;
    // Past the end of the path: the destination's own reply to a longer TTL, or the
    // Unreachable a router sends for every TTL that reaches it (it looks up the route before
    // the TTL). Not a hop of the path.
    if (round.endHop && probe.hop > round.endHop) {
        settledOne(probe.round, round);
        return;
    }
    switch (probe.outcome) {
    case PathProbe::Outcome::TimeExceeded:
        m_routers[probe.hop] = probe.responder;
        m_lastKnownHop = std::max(m_lastKnownHop, probe.hop);
        round.lastAnswered = std::max(round.lastAnswered, probe.hop);
        // The path got longer than it was: go on past its old end.
        if (m_endHop && probe.hop >= m_endHop)
            m_endHop = 0;
        if (probe.round == m_round && !round.sending && !round.endHop && !round.ended &&
            round.nextHop <= lastHopToSend(round)) {
            round.sending = true;
            m_hopTimer.start(m_spacingMs);
        }
        break;
    case PathProbe::Outcome::Reached:
    case PathProbe::Outcome::Unreachable:
        if (probe.outcome == PathProbe::Outcome::Unreachable && !probe.responder.isEmpty())
            m_routers[probe.hop] = probe.responder;
        else
            m_routers.erase(probe.hop);
        if (!round.endHop || probe.hop < round.endHop) {
            round.endHop = probe.hop;
            round.sending = false;
            m_endHop = probe.hop;
        }
        break;
    case PathProbe::Outcome::Lost:
        break;
    }
    // Said last, and the round looked up again: a receiver may stop or delete us.
    const quint32 number = probe.round;
    const int endHop = round.endHop;
    const bool endsNow = endHop && !round.ended;
    round.ended = round.ended || endsNow;
    const QPointer<PathProber> alive(q);
    emit q->probed(probe);
    if (alive && endsNow)
        emit q->roundEnded(number, endHop);
    if (!alive)
        return;
    if (const auto again = m_rounds.find(number); again != m_rounds.end())
        settledOne(number, again->second);
}

void PathProber::Private::probeSkipped(const PathProbe &probe) {
    const auto it = m_rounds.find(probe.round);
    if (it == m_rounds.end())
        return;
    --it->second.outstanding;
    settledOne(probe.round, it->second);
}

// A round whose probes have all settled is over; one that found no end of the path ends at
// the last hop worth probing.
void PathProber::Private::settledOne(quint32 number, Round &round) {
    if (round.outstanding > 0 || round.sending)
        return;
    const bool endsNow = !round.ended;
    m_rounds.erase(number);
    if (endsNow)
        emit q->roundEnded(number, m_endHop ? m_endHop : m_lastKnownHop);
}

void PathProber::Private::probingFailed(const QString &message) {
    stop();
    emit q->failed(message);
}

PathProber::PathProber(const QString &destination, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this, destination)) {
    qRegisterMetaType<PathProbe>();
}

PathProber::~PathProber() = default;

const QString &PathProber::destination() const {
    return d->m_destination;
}

void PathProber::start() {
    d->start();
}

void PathProber::stop() {
    d->stop();
}

bool PathProber::isRunning() const {
    return d->m_running;
}
