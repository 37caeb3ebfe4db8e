/*
 * One scheduler, shared by every path prober, sends TTL-limited echoes and reports what became of
 * each. Clients submit probes to a queue. pump sends a probe only when the router expected to
 * answer it has a token in its bucket; a probe that cannot get one before its send-by time is
 * skipped. Probes go out over a datagram ping socket per address family, or through a spawned echo
 * helper when the kernel refuses those sockets. Answers are matched to in-flight records by
 * sequence or tag, the timer expires the rest, and every outcome passes through settle. settle
 * reaches the client through later, and later calls only clients still registered.
 */
#include "ping/pathscheduler.h"

#include "ping/echohelperclient.h"
#include "ping/echosocket.h"
#include "ping/hosttext.h"
#include "ping/icmppacket.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QScopedValueRollback>
#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include <sys/socket.h>

namespace {

// The data of every probe; a reply must bring it back whole.
const std::array<std::uint8_t, PathScheduler::probeDataSize> probeData = [] {
    // Byte i is 'Z' plus i mod 8, so the pattern repeats every 8 bytes; readSocket compares a
    // reply's data with it byte for byte.
    std::array<std::uint8_t, PathScheduler::probeDataSize> data{};
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>('Z' + i % 8);
    return data;
}();

qint64 monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The seconds are widened to qint64 before the multiply so the nanosecond count cannot
    // overflow; this is the receive-side "now" handed to answer.roundTrip.
    return qint64{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// The socket address of a canonical address text; nullopt for anything else.
std::optional<echo::Target> targetOf(const QString &address) {
    // Text that parses as dotted and is of the IPv4 family becomes an IPv4 target; anything else
    // must parse as IPv6, whose scope id travels with the target.
    const std::uint32_t v4 = hosttext::parseDotted(address);
    if (v4 != 0xffffffffu && hosttext::addressFamily(address) == hosttext::Family::IPv4)
        return echo::Target(v4);
    if (const auto v6 = hosttext::parseIpv6(address)) {
        std::uint8_t bytes[16];
        std::copy(v6->bytes.begin(), v6->bytes.end(), bytes);
        return echo::Target(bytes, v6->scopeId);
    }
    return std::nullopt;
}

QString senderText(const echo::Sender &sender, bool v6) {
    if (!v6)
        return hosttext::formatDotted(sender.ipv4);
    hosttext::Ipv6Address address;
    address.bytes = sender.ipv6;
    return hosttext::formatIpv6(address);
}

// Time exceeded names a hop; any other error ends the path where it came from.
PathProbe::Outcome errorOutcome(quint8 type, bool v6) {
    return type == (v6 ? icmp::type6TimeExceeded : icmp::typeTimeExceeded)
               ? PathProbe::Outcome::TimeExceeded
               : PathProbe::Outcome::Unreachable;
}

// Canonical IPv4 text has no colon. Helper answers do not carry their family, so readHelper uses
// this on the probe's destination.
bool isIpv6(const QString &address) {
    return address.contains(u':');
}

} // namespace

struct PathScheduler::Family {
    struct Flight {
        InFlight flight;
        echo::Target target;
        echo::SentRequest sent;
    };
    std::unique_ptr<echo::EchoSocket> socket;
    std::unique_ptr<QSocketNotifier> notifier;
    std::map<std::uint16_t, Flight> flights; // by sequence
};

namespace {
// Created on first use by instance() and deleted by the post routine.
PathScheduler *theScheduler = nullptr;
} // namespace

PathScheduler &PathScheduler::instance() {
    if (!theScheduler) {
        theScheduler = new PathScheduler;
        // Gone with the application, while the event loop its notifiers sit in still is.
        qAddPostRoutine([] { delete std::exchange(theScheduler, nullptr); });
    }
    return *theScheduler;
}

PathScheduler::PathScheduler() {
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        expire();
        pump();
    });
}

PathScheduler::~PathScheduler() = default;

QString PathScheduler::socketKind() const {
    if (m_useHelper)
        return QStringLiteral("helper");
    // Empty until the first probe has opened a socket or chosen the helper.
    return m_v4 || m_v6 ? QStringLiteral("dgram") : QString();
}

void PathScheduler::submit(Client *client, const PathProbe &probe, const QString &expectedResponder,
                           qint64 sendByMs) {
    // Registering the client lets later() reach it. Pumping at once sends the probe now if its
    // router has budget.
    m_clients.insert(client);
    m_queue.push_back({client, probe, expectedResponder, sendByMs});
    pump();
}

void PathScheduler::forget(Client *client) {
    // After this, no queued call reaches the client, and answers for its sequences or tags find no
    // flight and are dropped.
    m_clients.remove(client);
    std::erase_if(m_queue, [client](const Queued &q) { return q.client == client; });
    for (Family *family : {m_v4.get(), m_v6.get()}) {
        if (family)
            std::erase_if(family->flights, [client](const auto &entry) {
                return entry.second.flight.client == client;
            });
    }
    m_helperFlights.removeIf([client](auto entry) { return entry.value().client == client; });
}

// Calls to a client go straight out from the event loop's own calls (a socket read, a
// time-out); from inside a client's call into us (it may be in the middle of a change) or a
// pass over the queue they wait for the event loop.
void PathScheduler::later(Client *client, std::function<void(Client *)> call) {
    // The client is looked up again when the queued call runs, since it may have been forgotten in
    // between.
    if (m_callDirectly) {
        if (m_clients.contains(client))
            call(client);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, client, call = std::move(call)] {
            if (m_clients.contains(client))
                call(client);
        },
        Qt::QueuedConnection);
}

bool PathScheduler::takeToken(const QString &router, qint64 nowMs, qint64 &readyAtMs) {
    // A new router starts with a full burst. Tokens refill at routerRate per second, capped at
    // routerBurst.
    auto [it, added] = m_buckets.try_emplace(router, Bucket{routerBurst, nowMs});
    Bucket &bucket = it->second;
    bucket.tokens = std::min(routerBurst, bucket.tokens + double(nowMs - bucket.updatedMs) /
                                                              1000.0 * routerRate);
    bucket.updatedMs = nowMs;
    if (bucket.tokens >= 1.0) {
        bucket.tokens -= 1.0;
        return true;
    }
    // The time the missing part of a token takes to refill, plus 1 ms so the timer does not fire
    // just short of a full token. For example, with 0.4 tokens and a rate of 2 per second this
    // gives now + 300 + 1 ms.
    readyAtMs = nowMs + qint64((1.0 - bucket.tokens) / routerRate * 1000.0) + 1;
    return false;
}

// A router that answered a probe nobody expected it to (a first round, a changed route) has
// spent its budget all the same.
void PathScheduler::chargeAfterwards(const QString &router) {
    const qint64 nowMs = clock();
    auto [it, added] = m_buckets.try_emplace(router, Bucket{routerBurst, nowMs});
    Bucket &bucket = it->second;
    bucket.tokens = std::min(routerBurst, bucket.tokens + double(nowMs - bucket.updatedMs) /
                                                              1000.0 * routerRate);
    bucket.updatedMs = nowMs;
    // An answer already received cannot be refused, so the bucket only drops to zero. It never
    // goes negative, which would delay the router's next probes further.
    bucket.tokens = std::max(0.0, bucket.tokens - 1.0);
}

void PathScheduler::pump() {
    // pump can run inside a client's submit, so client calls are queued here rather than made
    // directly.
    const QScopedValueRollback deferred(m_callDirectly, false);
    const qint64 nowMs = clock();
    // Probes still waiting for a token keep their order and go back on the queue after the pass. A
    // probe with no expected responder is sent without spending a token.
    std::deque<Queued> waiting;
    while (!m_queue.empty()) {
        Queued queued = std::move(m_queue.front());
        m_queue.pop_front();
        qint64 readyAtMs = 0;
        if (!queued.expectedResponder.isEmpty() &&
            !takeToken(queued.expectedResponder, nowMs, readyAtMs)) {
            // A token that will not come before sendByMs means the probe could not go out on time:
            // it is skipped, not counted as lost.
            if (readyAtMs > queued.sendByMs) {
                later(queued.client, [probe = queued.probe](Client *c) { c->probeSkipped(probe); });
            } else {
                waiting.push_back(std::move(queued));
            }
            continue;
        }
        // send returns false only when there is nothing to send with; fail has already told every
        // client.
        if (!send(queued)) {
            // Nothing to send with: every client hears it once, and the rest is dropped.
            waiting.clear();
            m_queue.clear();
            break;
        }
    }
    m_queue = std::move(waiting);
    armTimer();
}

// The timer is set for the earliest of: a queued probe's token time or its send-by time, an
// in-flight deadline, a helper deadline plus its slack, and the helper's Hello deadline. With none
// of these it stops.
void PathScheduler::armTimer() {
    qint64 next = -1;
    const auto earlier = [&next](qint64 at) { next = next < 0 ? at : std::min(next, at); };
    const qint64 nowMs = clock();
    for (const Queued &queued : m_queue) {
        auto it = m_buckets.find(queued.expectedResponder);
        qint64 readyAtMs = nowMs;
        // Tokens were last refreshed at updatedMs, so the ready time is counted from then and not
        // from now. A queued probe with no bucket yet is ready at once (timer 0).
        if (it != m_buckets.end() && it->second.tokens < 1.0)
            readyAtMs =
                it->second.updatedMs + qint64((1.0 - it->second.tokens) / routerRate * 1000.0) + 1;
        earlier(std::min(readyAtMs, queued.sendByMs));
    }
    for (const Family *family : {m_v4.get(), m_v6.get()}) {
        if (family) {
            for (const auto &[sequence, f] : family->flights)
                earlier(f.flight.deadlineMs);
        }
    }
    for (const InFlight &flight : m_helperFlights)
        earlier(flight.deadlineMs + echo::EchoHelperClient::answerSlackMs);
    if (m_helper && !m_helperGreeted)
        earlier(m_helperSpawnedMs + echo::EchoHelperClient::helloTimeoutMs);
    if (next < 0)
        m_timer.stop();
    else
        m_timer.start(int(std::max<qint64>(next - nowMs, 0)));
}

// Sockets are opened once per family. Once the helper is chosen, no socket is tried again on
// either family.
bool PathScheduler::openSockets(bool v6) {
    std::unique_ptr<Family> &family = v6 ? m_v6 : m_v4;
    if (family || m_useHelper)
        return true;
    int error = 0;
    auto socket =
        echo::EchoSocket::open(v6 ? AF_INET6 : AF_INET, echo::EchoSocket::Kind::Ping, error);
    if (socket) {
        family = std::make_unique<Family>();
        family->notifier =
            std::make_unique<QSocketNotifier>(socket->descriptor(), QSocketNotifier::Read);
        // Error-queue entries (time exceeded, unreachable) make it fire as well.
        connect(family->notifier.get(), &QSocketNotifier::activated, this,
                [this, v6] { readSocket(v6); });
        family->socket = std::move(socket);
        return true;
    }
    // Refused to our group (EACCES), by a security module (EPERM), or no ping sockets in this
    // kernel: the helper sends for us, on both families.
    if (error == EACCES || error == EPERM || error == EPROTONOSUPPORT ||
        (error == EAFNOSUPPORT && !v6)) {
        m_useHelper = true;
        return true;
    }
    return false;
}

bool PathScheduler::send(const Queued &queued) {
    const std::optional<echo::Target> target = targetOf(queued.probe.destination);
    // A bad destination fails only its own client, and pumping goes on for the others.
    if (!target) {
        later(queued.client, [destination = queued.probe.destination](Client *c) {
            c->probingFailed(tr("%1 is not an address to trace a path to.").arg(destination));
        });
        return true;
    }
    const bool v6 = target->family() == AF_INET6;
    if (!openSockets(v6)) {
        fail(v6 ? tr("IPv6 paths cannot be traced here: this system has no ICMPv6 socket.")
                : tr("Paths cannot be traced here: this system has no ICMP socket."));
        return false;
    }
    // The expected responder is recorded as already charged, so settle does not charge it a second
    // time.
    InFlight flight{queued.client, queued.probe, queued.expectedResponder, 0};
    flight.probe.sentMsecsSinceEpoch = QDateTime::currentMSecsSinceEpoch();
    flight.deadlineMs = clock() + probeTimeoutMs;
    if (!m_useHelper) {
        Family &family = *(v6 ? m_v6 : m_v4);
        const echo::SentRequest sent =
            family.socket->sendRequest(*target, probeData, queued.probe.hop, false);
        // The probe never left, so there is no responder and no round-trip time. The prober treats
        // this Unreachable as the end of the path.
        if (!sent.sent) {
            // Said at once by our own kernel (no route, say): the path ends here.
            settle(flight, PathProbe::Outcome::Unreachable, QString(), -1, 0, 0);
            return true;
        }
        // A wrapped-round sequence still waiting is older than any time-out.
        family.flights.erase(sent.sequence);
        family.flights.emplace(sent.sequence, Family::Flight{std::move(flight), *target, sent});
        return true;
    }
    return sendThroughHelper(std::move(flight), *target);
}

bool PathScheduler::sendThroughHelper(InFlight flight, const echo::Target &target) {
    // Spawned on first need. The Hello is checked in readHelper, and the requests posted before it
    // wait in the socket pair.
    if (!m_helper) {
        // Its Hello is read from the event loop; the requests wait in the pair meanwhile.
        int error = 0;
        m_helper = echo::EchoHelperClient::spawn(error);
        if (!m_helper) {
            helperFailed(error);
            return false;
        }
        m_helperGreeted = false;
        m_helperSpawnedMs = clock();
        m_helperNotifier =
            std::make_unique<QSocketNotifier>(m_helper->socket(), QSocketNotifier::Read);
        connect(m_helperNotifier.get(), &QSocketNotifier::activated, this,
                [this] { readHelper(); });
    }
    echohelper::Request request{};
    request.magic = echohelper::magic;
    request.kind = echohelper::requestEcho;
    // The request's TTL is one byte, so the hop is clamped to 1..255.
    request.ttl = static_cast<std::uint8_t>(std::clamp(flight.probe.hop, 1, 255));
    request.timeoutMs = probeTimeoutMs;
    request.dataSize = static_cast<std::uint16_t>(probeData.size());
    if (target.family() == AF_INET6) {
        request.family = static_cast<std::uint8_t>(echohelper::Family::Ipv6);
        std::memcpy(request.address, target.ipv6(), 16);
        request.scopeId = reinterpret_cast<const sockaddr_in6 &>(target.address).sin6_scope_id;
    } else {
        request.family = static_cast<std::uint8_t>(echohelper::Family::Ipv4);
        const std::uint32_t ipv4 = target.ipv4();
        std::memcpy(request.address, &ipv4, sizeof ipv4);
    }
    std::uint32_t tag = 0;
    switch (m_helper->post(request, probeData, tag)) {
    case echo::EchoHelperClient::Posted::Sent:
        m_helperFlights.insert(tag, std::move(flight));
        break;
    // The helper has no room. The probe was not sent, so the client hears probeSkipped, not Lost.
    case echo::EchoHelperClient::Posted::Busy:
        later(flight.client, [probe = flight.probe](Client *c) { c->probeSkipped(probe); });
        break;
    case echo::EchoHelperClient::Posted::Failed:
        // The helper is dropped so that the next probe spawns a new one; the flights it held are
        // skipped as well.
        dropHelper();
        later(flight.client, [probe = flight.probe](Client *c) { c->probeSkipped(probe); });
        break;
    }
    return true;
}

// A helper that ended or talks nonsense is of no more use; its probes are not lost on the
// path, so they are not counted at all, and the next probe starts a new helper.
void PathScheduler::dropHelper() {
    m_helperNotifier.reset();
    m_helper.reset();
    // The map is emptied before any client is told, so a call that comes back into the scheduler
    // sees no helper flights.
    const auto flights = std::exchange(m_helperFlights, {});
    for (const InFlight &flight : flights)
        later(flight.client, [probe = flight.probe](Client *c) { c->probeSkipped(probe); });
}

void PathScheduler::readSocket(bool v6) {
    // Called from the event loop, so clients can be called directly.
    const QScopedValueRollback direct(m_callDirectly, true);
    Family *family = (v6 ? m_v6 : m_v4).get();
    if (!family)
        return;
    // Error queue first: expired probes come that way on ping sockets. The bound keeps a flood
    // from holding the event loop.
    for (const bool errorQueue : {true, false}) {
        // Entries left after 512 wait for the notifier's next activation.
        for (int i = 0; i < 512; ++i) {
            echo::SocketAnswer answer;
            const auto read = family->socket->readAnswer(errorQueue, answer);
            if (read == echo::EchoSocket::Read::Empty)
                break;
            if (read != echo::EchoSocket::Read::Answer)
                continue;
            const auto it = family->flights.find(answer.sequence);
            // Both the sequence and the address the answer is about must match. A sequence reused
            // for another target is not settled with someone else's answer.
            if (it == family->flights.end() || !it->second.target.is(answer.about))
                continue;
            // A reply whose data differs from probeData is not taken as ours, and its flight stays
            // open.
            if (answer.replied && !std::ranges::equal(answer.data, probeData))
                continue;
            Family::Flight flight = std::move(it->second);
            family->flights.erase(it);
            const qint64 rtt = answer.roundTrip(flight.sent, monotonicNs());
            if (answer.replied) {
                settle(flight.flight, PathProbe::Outcome::Reached, flight.flight.probe.destination,
                       rtt, answer.icmpType, answer.icmpCode);
            } else {
                // An error with ICMP type 0 has no sender to name; errorOutcome makes it
                // Unreachable.
                const QString from = answer.icmpType ? senderText(answer.from, v6) : QString();
                settle(flight.flight, errorOutcome(answer.icmpType, v6), from, rtt, answer.icmpType,
                       answer.icmpCode);
            }
        }
    }
    armTimer();
}

void PathScheduler::helperFailed(int error) {
    fail(tr("Paths cannot be traced: no ping socket for this user, and the echo helper %1 "
            "cannot start (%2).")
             .arg(QString::fromStdString(echo::EchoHelperClient::path()), qt_error_string(error)));
    dropHelper();
}

void PathScheduler::readHelper() {
    const QScopedValueRollback direct(m_callDirectly, true);
    if (m_helper && !m_helperGreeted) {
        echohelper::Hello hello{};
        // MSG_TRUNC makes recv return the Hello's full length, so helloError can reject a message
        // of the wrong size. EAGAIN means the Hello has not come yet.
        const ssize_t n = recv(m_helper->socket(), &hello, sizeof hello, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (const int error = echo::EchoHelperClient::helloError(n, hello)) {
            helperFailed(error);
            return;
        }
        m_helperGreeted = true;
    }
    // m_helper is checked on each pass because dropHelper resets it.
    for (int i = 0; i < 512 && m_helper; ++i) {
        echohelper::Answer answer{};
        const int read = m_helper->takeAnswer(answer);
        if (read == 0)
            break;
        if (read < 0) {
            dropHelper();
            break;
        }
        const auto it = m_helperFlights.find(answer.tag);
        // An unknown tag belongs to a flight already expired or dropped.
        if (it == m_helperFlights.end())
            continue;
        InFlight flight = std::move(it.value());
        m_helperFlights.erase(it);
        const bool v6 = isIpv6(flight.probe.destination);
        echo::Sender sender;
        if (v6)
            std::copy(std::begin(answer.from), std::end(answer.from), sender.ipv6.begin());
        else
            std::memcpy(&sender.ipv4, answer.from, sizeof sender.ipv4);
        const qint64 rtt = static_cast<qint64>(answer.roundTripNs);
        using echohelper::Outcome;
        switch (static_cast<Outcome>(answer.outcome)) {
        case Outcome::Reply:
            settle(flight, PathProbe::Outcome::Reached, flight.probe.destination, rtt, 0, 0);
            break;
        case Outcome::IcmpError:
            settle(flight, errorOutcome(answer.icmpType, v6), senderText(sender, v6), rtt,
                   answer.icmpType, answer.icmpCode);
            break;
        case Outcome::TimedOut:
            settle(flight, PathProbe::Outcome::Lost, QString(), -1, 0, 0);
            break;
        case Outcome::Failed:
            // The helper could not send it. Like a local send failure, this ends the path with no
            // responder.
            settle(flight, PathProbe::Outcome::Unreachable, QString(), -1, 0, 0);
            break;
        case Outcome::Refused: // its own rate limit: not sent, so not lost
            later(flight.client, [probe = flight.probe](Client *c) { c->probeSkipped(probe); });
            break;
        }
    }
    armTimer();
}

void PathScheduler::expire() {
    const QScopedValueRollback direct(m_callDirectly, true);
    const qint64 nowMs = clock();
    // Lost flights are collected first and settled after the maps have been walked.
    std::vector<InFlight> lost;
    for (Family *family : {m_v4.get(), m_v6.get()}) {
        if (!family)
            continue;
        for (auto it = family->flights.begin(); it != family->flights.end();) {
            if (it->second.flight.deadlineMs <= nowMs) {
                lost.push_back(std::move(it->second.flight));
                it = family->flights.erase(it);
            } else {
                ++it;
            }
        }
    }
    // A helper that has not said Hello within helloTimeoutMs is given up. helperFailed tells the
    // clients and skips the helper's flights.
    if (m_helper && !m_helperGreeted &&
        nowMs >= m_helperSpawnedMs + echo::EchoHelperClient::helloTimeoutMs) {
        helperFailed(ETIMEDOUT);
        return;
    }
    // The helper answers its own time-outs, at the same time; this is for one that is stuck.
    for (auto it = m_helperFlights.begin(); it != m_helperFlights.end();) {
        // The helper reports its own time-outs. The slack lets its answer arrive before a stuck
        // helper's flight is counted lost here.
        if (it->deadlineMs + echo::EchoHelperClient::answerSlackMs <= nowMs) {
            lost.push_back(std::move(it.value()));
            it = m_helperFlights.erase(it);
        } else {
            ++it;
        }
    }
    for (InFlight &flight : lost)
        settle(flight, PathProbe::Outcome::Lost, QString(), -1, 0, 0);
}

void PathScheduler::settle(const InFlight &flight, PathProbe::Outcome outcome,
                           const QString &responder, qint64 roundTripNs, quint8 icmpType,
                           quint8 icmpCode) {
    PathProbe probe = flight.probe;
    probe.outcome = outcome;
    probe.responder = responder;
    // A lost probe always reports -1, whatever was passed in.
    probe.roundTripNs = outcome == PathProbe::Outcome::Lost ? -1 : roundTripNs;
    probe.icmpType = icmpType;
    probe.icmpCode = icmpCode;
    // A router answering in place of the expected one spends budget too. For example, a hop-3
    // probe charged to A but answered by B charges B. The destination's own reply is never
    // charged.
    if (outcome != PathProbe::Outcome::Reached && !responder.isEmpty() &&
        responder != flight.chargedRouter)
        chargeAfterwards(responder);
    later(flight.client, [probe](Client *c) { c->probeSettled(probe); });
}

void PathScheduler::fail(const QString &message) {
    // The set is copied because hearing the message may make a client forget itself, which changes
    // m_clients.
    const QSet<Client *> clients = m_clients; // a client may go as it hears it
    for (Client *client : clients)
        later(client, [message](Client *c) { c->probingFailed(message); });
}
