/*
 * Counts what was sent and answered since the first probe and keeps the newest roundTripCount
 * round trips in nanoseconds. An answer counts as sent and answered and joins the ring; a loss
 * counts as sent only. Best, worst, average and jitter read just the ring.
 */
#include "hosts/pathfigures.h"

#include "hosts/latencymath.h"

void PathFigures::recordAnswer(qint64 roundTripNs) {
    ++m_sent;
    ++m_answered;
    m_roundTrips.push(roundTripNs);
}

void PathFigures::recordLoss() {
    ++m_sent;
}

double PathFigures::lossPercent() const {
    // Lost is sent minus answered, so 10 sent with 8 answered gives 2 lost, 20 %.
    return m_sent == 0 ? 0.0 : 100.0 * double(lost()) / double(m_sent);
}

std::optional<qint64> PathFigures::lastNs() const {
    if (m_roundTrips.empty())
        return std::nullopt;
    return m_roundTrips.fromNewest(0);
}

std::optional<qint64> PathFigures::bestNs() const {
    return latencymath::smallest(m_roundTrips);
}

std::optional<qint64> PathFigures::worstNs() const {
    return latencymath::largest(m_roundTrips);
}

std::optional<double> PathFigures::averageNs() const {
    return latencymath::mean(m_roundTrips);
}

std::optional<double> PathFigures::jitterNs() const {
    return latencymath::meanSuccessiveDifference(m_roundTrips);
}
