#pragma once
// One responder's figures on a path (or a whole hop's): what was sent, what was lost, and the
// round trips in nanoseconds, since hops a few hundred microseconds apart need more than the
// rows' whole milliseconds. The arithmetic is the rows' own (hosts/latencymath.h).

#include "hosts/hoststats.h"

#include <QtGlobal>

#include <optional>

class PathFigures {
public:
    // The round-trip figures look this far back: ten minutes at the path's pace of one probe a
    // second. Sent and loss count everything since the path was first probed.
    static constexpr std::size_t roundTripCount = 600;

    void recordAnswer(qint64 roundTripNs);
    void recordLoss();

    quint64 sent() const { return m_sent; }
    quint64 answered() const { return m_answered; }
    quint64 lost() const { return m_sent - m_answered; }
    // 0 while nothing was sent.
    double lossPercent() const;

    // Empty while nothing answered (jitter: fewer than two answers).
    std::optional<qint64> lastNs() const;
    std::optional<qint64> bestNs() const;
    std::optional<qint64> worstNs() const;
    std::optional<double> averageNs() const;
    std::optional<double> jitterNs() const;

private:
    RingBuffer<qint64, roundTripCount> m_roundTrips;
    quint64 m_sent = 0;
    quint64 m_answered = 0;
};
