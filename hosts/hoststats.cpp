/*
 * Keeps each host's echo statistics and derives what the windows show from them. HostStats::record
 * counts every echo, feeds the recent-answer and round-trip windows and a time-stamped history,
 * and reports a change when the run of failures reaches rules.downAfter or an answer ends a down
 * spell. History is a ring of slots, each holding an offset from one base time with the answered
 * flag in its low bit; it grows, shrinks, drops old entries and rebases as echoes arrive.
 * HostStatsTable keeps one HostStats per address, made at its first echo, and records each echo
 * under its own rules.
 */
#include "hosts/hoststats.h"

#include "hosts/latencymath.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One decimal, dropped when it is zero: "0", "2", "2.5".
QString compactNumber(const QLocale &locale, double value) {
    // Rounds to tenths first, so 2.46 becomes 2.5 and 2.04 becomes 2.0, which counts as whole and
    // prints as "2".
    const double rounded = std::round(value * 10.0) / 10.0;
    const bool whole = rounded == std::floor(rounded);
    return locale.toString(rounded, 'f', whole ? 0 : 1);
}

// The wall clock the user reads: echoes are recorded in UTC, which is cheaper to take.
QString timeText(const QDateTime &when) {
    return when.toLocalTime().time().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

// The new entry goes in the slot after the newest, at (m_first + m_count) modulo the room; its
// offset from m_baseMs must fit in 31 bits, which the base checks below make sure of.
void HostStats::History::push(qint64 whenMs, bool answered, quint32 roundTripMs) {
    // What left the ten minutes goes first: no history asks for it again.
    while (m_count > 0 && whenAt(0) < whenMs - historySpanMs)
        dropOldest();
    // An empty ring starts again at slot 0 with this echo's time as base, so its offset is 0.
    if (m_count == 0) {
        m_first = 0;
        m_baseMs = whenMs;
    } else if ((whenMs < m_baseMs || whenMs - m_baseMs > maxOffsetMs) && !rebase(whenMs)) {
        // The clock went back by weeks: what is kept cannot sit on one time axis with this.
        m_count = 0;
        m_first = 0;
        m_baseMs = whenMs;
    }
    // An eighth more room when full, up to the cap; after a burst, room given back once half of
    // it stands empty, so a day of passes keeps what ten minutes need.
    if (m_count == m_slots.size()) {
        // With 800 kept and minimumRoom below 100, the room becomes 900, never past
        // historyCapacity; at the cap the oldest entry makes room instead.
        if (m_slots.size() < std::size_t(historyCapacity))
            reallocate(std::min<std::size_t>(historyCapacity,
                                             m_count + std::max(minimumRoom, m_count / 8)));
        else
            dropOldest();
    } else if (m_slots.size() > minimumRoom && m_count <= m_slots.size() / 2) {
        // With 300 kept in 800 slots the room becomes max(minimumRoom, 338): always more than
        // m_count, so the write below has a free slot.
        reallocate(std::max(minimumRoom, m_count + m_count / 8 + 1));
    }
    // The offset is shifted left and the flag ORed in: an answered echo 1500 ms after the base is
    // stored as 3001.
    const quint32 offset = quint32(whenMs - m_baseMs);
    m_slots[(m_first + m_count) % m_slots.size()] = {offset << 1 | (answered ? 1u : 0u),
                                                     roundTripMs};
    ++m_count;
}

// Undoes the packing of push: 3001 reads back as base + 1500, answered.
HostStats::History::Entry HostStats::History::at(std::size_t i) const {
    const Slot &slot = slotAt(i);
    return {m_baseMs + (slot.offsetAndAnswered >> 1), (slot.offsetAndAnswered & 1) != 0,
            slot.roundTripMs};
}

// Only moves the start; the slot keeps its old bytes until push writes over it. Both callers call
// it only with m_count above zero.
void HostStats::History::dropOldest() {
    m_first = (m_first + 1) % m_slots.size();
    --m_count;
}

// A new base time for what is kept and `whenMs`, when they fit on one 24-day axis.
bool HostStats::History::rebase(qint64 whenMs) {
    // The new echo's time seeds the span, so it must fit on the axis too.
    qint64 first = whenMs;
    qint64 last = whenMs;
    for (std::size_t i = 0; i < m_count; ++i) {
        first = std::min(first, whenAt(i));
        last = std::max(last, whenAt(i));
    }
    if (last - first > maxOffsetMs)
        return false;
    // Base 1000 with entries at 1000 and 5000 and a new echo at 500: first is 500, the offsets
    // become 500 and 4500, and the new echo's will be 0.
    for (std::size_t i = 0; i < m_count; ++i) {
        Slot &slot = m_slots[(m_first + i) % m_slots.size()];
        const qint64 when = m_baseMs + (slot.offsetAndAnswered >> 1);
        slot.offsetAndAnswered = quint32(when - first) << 1 | (slot.offsetAndAnswered & 1);
    }
    m_baseMs = first;
    return true;
}

void HostStats::History::reallocate(std::size_t room) {
    // Copies oldest first into slot 0 on, so the ring is unwrapped; both callers ask for more room
    // than m_count.
    std::vector<Slot> moved(room);
    for (std::size_t i = 0; i < m_count; ++i)
        moved[i] = slotAt(i);
    m_slots = std::move(moved);
    m_first = 0;
}

// An answer clears the failure run and reports CameBack only after a down spell; failures report
// WentDown once, when the run first reaches rules.downAfter, and nothing more until an answer.
HostStats::Change HostStats::record(const EchoSample &sample, const StateRules &rules) {
    ++m_sent;
    m_recent.push(sample.answered);
    m_history.push(sample.when.toMSecsSinceEpoch(), sample.answered, sample.roundTripMs);
    if (sample.answered) {
        ++m_answered;
        m_roundTrips.push(sample.roundTripMs);
        m_failuresInRow = 0;
        if (m_down) {
            m_down = false;
            m_cameBack = sample.when;
            return Change::CameBack;
        }
        return Change::None;
    }
    // The run saturates at failuresCounted, so endless timeouts never overflow it.
    if (m_failuresInRow < failuresCounted)
        ++m_failuresInRow;
    if (m_failuresInRow >= rules.downAfter && !m_down) {
        m_down = true;
        m_wentDown = sample.when;
        return Change::WentDown;
    }
    return Change::None;
}

double HostStats::lossPercent(int lastN) const {
    // A negative window counts as 0; a window longer than what is kept uses all of it: 3 lost of
    // 20 gives 15.
    const std::size_t n = std::min<std::size_t>(std::max(lastN, 0), m_recent.size());
    if (n == 0)
        return 0.0;
    std::size_t lost = 0;
    for (std::size_t i = 0; i < n; ++i)
        lost += m_recent.fromNewest(i) ? 0 : 1;
    return 100.0 * double(lost) / double(n);
}

double HostStats::lossPercentSinceAdded() const {
    if (m_sent == 0)
        return 0.0;
    return 100.0 * double(m_sent - m_answered) / double(m_sent);
}

std::optional<quint32> HostStats::lastRoundTrip() const {
    if (m_roundTrips.empty())
        return std::nullopt;
    return m_roundTrips.fromNewest(0);
}

std::optional<quint32> HostStats::minRoundTrip() const {
    return latencymath::smallest(m_roundTrips);
}

std::optional<quint32> HostStats::maxRoundTrip() const {
    return latencymath::largest(m_roundTrips);
}

std::optional<double> HostStats::averageRoundTrip() const {
    return latencymath::mean(m_roundTrips);
}

std::optional<quint32> HostStats::percentile95() const {
    const std::size_t n = m_roundTrips.size();
    if (n == 0)
        return std::nullopt;
    std::array<quint32, windowCount> sorted;
    for (std::size_t i = 0; i < n; ++i)
        sorted[i] = m_roundTrips.at(i);
    // ceil(0.95 n) in integers: 0.95 * 20 is not exactly 19 in floating point.
    const std::size_t rank = (95 * n + 99) / 100;
    // Only places the rank-th smallest of the first n values; the rest stay unordered.
    std::nth_element(sorted.begin(), sorted.begin() + (rank - 1), sorted.begin() + n);
    return sorted[rank - 1];
}

std::optional<double> HostStats::jitter() const {
    return latencymath::meanSuccessiveDifference(m_roundTrips);
}

// Checked in this order: no echo, down, any loss in rules.lossWindow, then the average of the
// newest round trips against slowMs and verySlowMs.
HostState HostStats::state(const StateRules &rules) const {
    if (m_sent == 0)
        return HostState::NotMeasured;
    if (m_down)
        return HostState::Down;
    if (lossPercent(rules.lossWindow) > 0.0)
        return HostState::Lossy;
    // With the default window the last recentCount echoes all answered: these are they.
    const std::size_t n = std::min<std::size_t>(recentCount, m_roundTrips.size());
    // Reached when echoes failed but fewer than downAfter in a row and none in the loss window was
    // lost.
    if (n == 0)
        return HostState::Lossy; // nothing answered, yet not down by the rules
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += m_roundTrips.fromNewest(i);
    const double average = sum / double(n);
    if (average < rules.slowMs)
        return HostState::Good;
    if (average < rules.verySlowMs)
        return HostState::Slow;
    return HostState::VerySlow;
}

QList<EchoSample> HostStats::history(const QDateTime &now) const {
    const qint64 from = now.toMSecsSinceEpoch() - historySpanMs;
    // Oldest first, so the ones to keep are a tail: find where it starts.
    std::size_t first = m_history.size();
    // Walks back from the newest while entries are within historySpanMs of `now`; an entry exactly
    // at the edge is kept.
    while (first > 0 && m_history.at(first - 1).whenMs >= from)
        --first;
    QList<EchoSample> samples;
    samples.reserve(qsizetype(m_history.size() - first));
    for (std::size_t i = first; i < m_history.size(); ++i) {
        const History::Entry entry = m_history.at(i);
        // An unanswered echo is given a round trip of 0, whatever its slot holds.
        samples.append({QDateTime::fromMSecsSinceEpoch(entry.whenMs), entry.answered,
                        entry.answered ? entry.roundTripMs : 0});
    }
    return samples;
}

QString HostStats::summary(const QLocale &locale, const StateRules &rules) const {
    if (m_sent == 0)
        return QStringLiteral("Not measured yet");
    const auto number = [&](quint64 value) { return locale.toString(value); };
    const auto percent = [&](double value) { return compactNumber(locale, value) + " %"; };

    QStringList lines;
    lines << QStringLiteral("Sent %1, answered %2").arg(number(m_sent), number(m_answered));
    lines << QStringLiteral("Loss  last %1: %2  last %3: %4  all: %5")
                 .arg(number(rules.lossWindow), percent(lossPercent(rules.lossWindow)),
                      number(windowCount), percent(lossPercent(windowCount)),
                      percent(lossPercentSinceAdded()));
    if (m_roundTrips.empty()) {
        lines << QStringLiteral("RTT   no answer yet");
    } else {
        lines << QStringLiteral("RTT   last %1  min %2  avg %3  max %4  p95 %5 ms")
                     .arg(number(*lastRoundTrip()), number(*minRoundTrip()),
                          locale.toString(*averageRoundTrip(), 'f', 1), number(*maxRoundTrip()),
                          number(*percentile95()));
    }
    if (const auto j = jitter())
        lines << QStringLiteral("Jitter %1 ms").arg(locale.toString(*j, 'f', 1));
    // "Last down" needs both times: a host never down shows neither line.
    if (m_down && m_wentDown)
        lines << QStringLiteral("Down since %1").arg(timeText(*m_wentDown));
    else if (m_wentDown && m_cameBack)
        lines << QStringLiteral("Last down %1, back %2")
                     .arg(timeText(*m_wentDown), timeText(*m_cameBack));
    return lines.join('\n');
}

HostStats::Change HostStatsTable::record(const QString &address, const EchoSample &sample) {
    // The lookup makes an empty entry for a new address, so the first echo creates the record
    // here.
    std::unique_ptr<HostStats> &stats = m_hosts[address];
    if (!stats)
        stats = std::make_unique<HostStats>();
    return stats->record(sample, m_rules);
}

const HostStats *HostStatsTable::find(const QString &address) const {
    const auto it = m_hosts.find(address);
    return it == m_hosts.end() ? nullptr : it->second.get();
}

void HostStatsTable::forget(const QString &address) {
    m_hosts.erase(address);
}

void HostStatsTable::clear() {
    m_hosts.clear();
}
