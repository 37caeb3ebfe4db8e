#pragma once
// Watches the path to one destination: rounds of TTL-limited echoes at a steady pace (one round
// a second, probes spread over it), each probe reported once, answered or lost. Nothing blocks:
// sockets are read from the event loop. Every prober shares one scheduler that keeps each
// responding router within its budget, so two paths through the same router do not make it
// drop replies and show loss that is not there.

#include "ping/pathprobe.h"

#include <QObject>
#include <QString>

#include <memory>

class PathProber : public QObject {
    Q_OBJECT
public:
    // `destination`: a canonical IPv4 or IPv6 address (ping/hosttext).
    explicit PathProber(const QString &destination, QObject *parent = nullptr);
    ~PathProber() override;

    const QString &destination() const;
    // Starts probing (again); does nothing while running.
    void start();
    // Stops sending; probes in flight are dropped without a report.
    void stop();
    bool isRunning() const;

signals:
    // One probe's outcome, in the order they are settled (not necessarily the order sent).
    void probed(const PathProbe &probe);
    // A round is over: the destination answered, an Unreachable ended it, or `lastHop` was the
    // last hop worth probing (12 silent hops in a row end a round at the last known hop).
    void roundEnded(quint32 round, int lastHop);
    // Probing cannot go on (no ping socket and no echo helper, ...): a message a user can act on.
    void failed(const QString &message);

private:
    class Private;
    std::unique_ptr<Private> d;
};
