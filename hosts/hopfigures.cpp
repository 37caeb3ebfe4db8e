/*
 * Counts echoes sent and answered for one hop and keeps answered round trips. The round-trip
 * figures come from the roundtrips helpers. A loss only counts as sent, so loss is lost over sent,
 * and 0 before any echo.
 */
#include "hosts/hopfigures.h"

#include "hosts/roundtrips.h"

void HopFigures::recordAnswer(qint64 roundTripNs) {
    ++m_sent;
    ++m_answered;
    m_roundTrips.push(roundTripNs);
}

void HopFigures::recordLoss() {
    ++m_sent;
}

double HopFigures::lossPercent() const {
    return m_sent == 0 ? 0.0 : 100.0 * double(lost()) / double(m_sent);
}

std::optional<qint64> HopFigures::lastNs() const {
    if (m_roundTrips.empty())
        return std::nullopt;
    // fromNewest(0) is the most recent answered round trip.
    return m_roundTrips.fromNewest(0);
}

std::optional<qint64> HopFigures::bestNs() const {
    return roundtrips::smallest(m_roundTrips);
}

std::optional<qint64> HopFigures::worstNs() const {
    return roundtrips::largest(m_roundTrips);
}

std::optional<double> HopFigures::averageNs() const {
    return roundtrips::mean(m_roundTrips);
}

std::optional<double> HopFigures::jitterNs() const {
    return roundtrips::meanSuccessiveDifference(m_roundTrips);
}
