#pragma once
// The one sender of every path prober's probes: its own ICMP ping sockets (one per family, read
// from the event loop), or its own echo helper where the ping socket is refused, and a budget
// per responding router that all probers share. A router answers only so many expired probes
// a second to one source (Linux: one a second after a small burst), so two probers passing
// the same router would each see it drop half their probes and call that loss; held to one
// probe a second in bursts of three, it answers every probe it gets, and a probe that finds
// no budget left waits for it or is not sent at all, never reported lost.

#include "ping/pathprobe.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

namespace echo {
class EchoSocket;
class EchoHelperClient;
struct Target;
} // namespace echo

class PathScheduler : public QObject {
    Q_OBJECT
public:
    // What a prober hears back about its probes.
    class Client {
    public:
        // The probe's outcome: answered or lost. Called once per probe handed in, unless
        // skipped or forgotten.
        virtual void probeSettled(const PathProbe &probe) = 0;
        // The probe was not sent: its router's budget stayed empty until `sendBy`.
        virtual void probeSkipped(const PathProbe &probe) = 0;
        // Nothing can be sent (no ping socket and no helper): a message a user can act on.
        virtual void probingFailed(const QString &message) = 0;

    protected:
        ~Client() = default;
    };

    // Per responding router: one probe a second, three at once.
    static constexpr double routerRate = 1.0;
    static constexpr double routerBurst = 3.0;
    static constexpr int probeTimeoutMs = 3000;
    // Data bytes of a probe: with the headers, 64-byte IPv4 packets.
    static constexpr int probeDataSize = 36;

    // The scheduler all probers share, made at its first use on the thread that uses it.
    static PathScheduler &instance();
    ~PathScheduler() override;

    // Sends `probe` (destination, round and hop set) as soon as the budget of
    // `expectedResponder` (who answered that hop last; empty when nobody has) allows, but not
    // after `sendByMs` (on clock()): then it is skipped.
    void submit(Client *client, const PathProbe &probe, const QString &expectedResponder,
                qint64 sendByMs);
    // Drops everything of the client's, queued or in flight, without a word to it.
    void forget(Client *client);

    // Milliseconds on the scheduler's monotonic clock.
    qint64 clock() const { return m_clock.elapsed(); }
    // "dgram" or "helper": how probes go out, once the first has been sent; for tests.
    QString socketKind() const;

private:
    PathScheduler();

    struct Queued {
        Client *client;
        PathProbe probe;
        QString expectedResponder;
        qint64 sendByMs;
    };
    struct InFlight {
        Client *client;
        PathProbe probe;
        QString chargedRouter; // whose budget paid for it; empty when none
        qint64 deadlineMs = 0;
    };
    struct Bucket {
        double tokens = routerBurst;
        qint64 updatedMs = 0;
    };
    struct Family;

    void pump();
    bool takeToken(const QString &router, qint64 nowMs, qint64 &readyAtMs);
    void chargeAfterwards(const QString &router);
    bool send(const Queued &queued);
    bool sendThroughHelper(InFlight flight, const echo::Target &target);
    void dropHelper();
    void helperFailed(int error);
    void later(Client *client, std::function<void(Client *)> call);
    bool openSockets(bool v6);
    void readSocket(bool v6);
    void readHelper();
    void expire();
    void settle(const InFlight &flight, PathProbe::Outcome outcome, const QString &responder,
                qint64 roundTripNs, quint8 icmpType, quint8 icmpCode);
    void armTimer();
    void fail(const QString &message);

    QElapsedTimer m_clock;
    QSet<Client *> m_clients;
    std::deque<Queued> m_queue;
    std::map<QString, Bucket> m_buckets;
    std::unique_ptr<Family> m_v4;
    std::unique_ptr<Family> m_v6;
    std::unique_ptr<echo::EchoHelperClient> m_helper;
    std::unique_ptr<QSocketNotifier> m_helperNotifier;
    QHash<quint32, InFlight> m_helperFlights; // by tag
    bool m_useHelper = false;
    bool m_callDirectly = false;
    bool m_helperGreeted = false;
    qint64 m_helperSpawnedMs = 0;
    QTimer m_timer;
};
