/*
 * Each echo must pass a per-destination bucket and then the shared total bucket. Each bucket
 * refills at its rate for the time since it was last touched, up to its burst. The destination
 * table is pruned of full buckets only once it reaches maxDestinations.
 */
#include "echohelper/ratelimit.h"

#include <algorithm>

bool RateLimit::Bucket::take(double rate, double burst, std::int64_t nowNs) {
    // A clock reading older than updatedNs counts as no time passed, so the bucket never loses
    // tokens.
    const double elapsed = static_cast<double>(std::max<std::int64_t>(nowNs - updatedNs, 0)) / 1e9;
    tokens = std::min(burst, tokens + elapsed * rate);
    updatedNs = nowNs;
    if (tokens < 1)
        return false;
    tokens -= 1;
    return true;
}

bool RateLimit::allow(const Destination &destination, std::int64_t nowNs) {
    if (m_total.updatedNs == 0)
        m_total.updatedNs = nowNs;
    // A bucket that has filled up again says nothing a new one would not: the table stays as
    // small as the set of recent destinations.
    if (m_destinations.size() >= maxDestinations) {
        forgetFullBuckets(nowNs);
        if (m_destinations.size() >= maxDestinations && !m_destinations.contains(destination))
            return false;
    }
    auto [it, added] = m_destinations.try_emplace(destination, Bucket{perDestinationBurst, nowNs});
    // Tokens come from a copy, which is written back only if the total bucket also grants the
    // echo. An echo refused overall therefore costs its destination nothing.
    Bucket probe = it->second;
    if (!probe.take(perDestinationRate, perDestinationBurst, nowNs))
        return false;
    if (!m_total.take(totalRate, totalBurst, nowNs))
        return false;
    it->second = probe;
    return true;
}

void RateLimit::forgetFullBuckets(std::int64_t nowNs) {
    // A bucket counts as full once its refill would reach the burst. For example, 40 tokens
    // updated 0.6 s ago gives 40 + 0.6 × 100 = 100, so it is erased.
    std::erase_if(m_destinations, [&](const auto &entry) {
        const Bucket &b = entry.second;
        return b.tokens + static_cast<double>(nowNs - b.updatedNs) / 1e9 * perDestinationRate >=
               perDestinationBurst;
    });
}
