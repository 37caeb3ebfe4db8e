#pragma once
// One TTL-limited echo sent towards a destination, and what came of it: what the path prober
// reports for each probe and the path model counts, hop by hop.

#include <QMetaType>
#include <QString>

struct PathProbe {
    enum class Outcome {
        TimeExceeded, // a router on the way answered: the hop's responder
        Reached,      // the destination answered the echo
        Unreachable,  // a router (or the destination) answered "unreachable": the path ends there
        Lost,         // nothing came back within the probe's time-out
    };

    QString destination; // canonical address text (ping/hosttext), IPv4 or IPv6
    quint32 round = 0;   // rounds are counted from 1 for each watched path
    int hop = 0;         // the TTL (hop limit) sent: 1 is the first router
    Outcome outcome = Outcome::Lost;
    QString responder;       // canonical address text of who answered; empty when lost
    qint64 roundTripNs = -1; // from the kernel's send and receive stamps; -1 when lost
    quint8 icmpType = 0;     // of the answer, as received (ICMP or ICMPv6 numbering)
    quint8 icmpCode = 0;
    qint64 sentMsecsSinceEpoch = 0; // when it left: places it on the latency strip
};

Q_DECLARE_METATYPE(PathProbe)
