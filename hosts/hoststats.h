#pragma once
// What the echoes told us about each host: loss, round-trip figures, jitter, when it went down
// and came back, and the last ten minutes for the history window. Every figure is kept in
// bounded rings, so a host pinged for a week costs what it cost after ten minutes.

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

struct EchoSample {
    QDateTime when;
    bool answered = false;
    quint32 roundTripMs = 0; // meaningful only when answered
};

enum class HostState { NotMeasured, Good, Slow, VerySlow, Lossy, Down };

// What makes a host slow, very slow, lossy or down. The defaults are the program's from before
// these could be chosen; one set holds for every host (HostStatsTable).
struct StateRules {
    quint32 slowMs = 100;
    quint32 verySlowMs = 200;
    int downAfter = 3;   // this many failures in a row: down
    int lossWindow = 10; // any loss among this many newest echoes: lossy (at most windowCount)

    bool operator==(const StateRules &) const = default;
};

// The newest `Capacity` values pushed; pushing into a full ring drops the oldest.
template <typename T, std::size_t Capacity> class RingBuffer {
public:
    static constexpr std::size_t capacity = Capacity;

    void push(const T &value) {
        m_items[(m_first + m_count) % Capacity] = value;
        if (m_count < Capacity)
            ++m_count;
        else
            m_first = (m_first + 1) % Capacity;
    }
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // 0 is the oldest value kept.
    const T &at(std::size_t i) const { return m_items[(m_first + i) % Capacity]; }
    // 0 is the newest value.
    const T &fromNewest(std::size_t i) const { return at(m_count - 1 - i); }

private:
    std::array<T, Capacity> m_items{};
    std::size_t m_first = 0;
    std::size_t m_count = 0;
};

// One host's record.
class HostStats {
public:
    static constexpr int recentCount = 10; // loss and state look this far back
    static constexpr int windowCount = 50; // loss and round-trip figures look this far back
    // The default rules.
    static constexpr int downAfter = StateRules().downAfter;
    static constexpr quint32 slowMs = StateRules().slowMs;
    static constexpr quint32 verySlowMs = StateRules().verySlowMs;
    static constexpr qint64 historySpanMs = 10 * 60 * 1000;
    // A pass every 6 s fills ten minutes with about 100 echoes, and the history grows only to
    // what its ten minutes hold; the cap is for bursts of echoes sent while adding hosts.
    // Beyond it the oldest makes room.
    static constexpr int historyCapacity = 1024;

    enum class Change { None, WentDown, CameBack };

    // Counts one echo. Returns WentDown when the echo is the downAfter-th failure in a row (or a
    // later one, after downAfter was lowered) and CameBack when it is the first answer after
    // that; each once per change of state.
    Change record(const EchoSample &sample, const StateRules &rules = {});

    quint64 sent() const { return m_sent; }
    quint64 answered() const { return m_answered; }

    // Loss over the last `lastN` echoes (at most windowCount; fewer while fewer were sent);
    // 0 when there are none.
    double lossPercent(int lastN) const;
    // Loss over every echo since the host was added; 0 when none was sent.
    double lossPercentSinceAdded() const;

    // Over the last windowCount answered echoes; empty while none answered.
    std::optional<quint32> lastRoundTrip() const;
    std::optional<quint32> minRoundTrip() const;
    std::optional<quint32> maxRoundTrip() const;
    std::optional<double> averageRoundTrip() const;
    // Nearest rank: the smallest round trip that at least 95 % of them do not exceed, i.e. the
    // ceil(0.95 n)-th smallest of n. With fewer than 20 answers that is the largest.
    std::optional<quint32> percentile95() const;
    // The mean absolute difference between consecutive answered round trips, in the order they
    // were measured (sorting first would hide how much they jump); needs two answers.
    std::optional<double> jitter() const;

    bool isDown() const { return m_down; }
    std::optional<QDateTime> lastWentDown() const { return m_wentDown; }
    std::optional<QDateTime> lastCameBack() const { return m_cameBack; }

    // NotMeasured: nothing sent. Down: the last downAfter echoes failed. Lossy: any loss among
    // the last lossWindow. Otherwise by the average of the last recentCount answers: under
    // slowMs Good, under verySlowMs Slow, else VerySlow.
    HostState state(const StateRules &rules = {}) const;

    // The echoes of the ten minutes up to `now`, oldest first (at most historyCapacity).
    QList<EchoSample> history(const QDateTime &now) const;
    // How many echoes the history has room for at the moment: a little more than its ten
    // minutes hold; after a burst it gives the room back.
    std::size_t historyRoom() const { return m_history.room(); }

    // The row's tool tip: a few aligned lines, or "Not measured yet". The first loss figure is
    // over the rules' loss window.
    QString summary(const QLocale &locale = QLocale(), const StateRules &rules = {}) const;

private:
    // The ten minutes of echoes, oldest first, 8 bytes each: the time in ms after a base time,
    // which moves on when the times outgrow it (every 24 days), and the round trip.
    class History {
    public:
        struct Entry {
            qint64 whenMs;
            bool answered;
            quint32 roundTripMs;
        };

        // Drops the echoes that left the ten minutes before `whenMs`, then adds this one.
        void push(qint64 whenMs, bool answered, quint32 roundTripMs);
        std::size_t size() const { return m_count; }
        std::size_t room() const { return m_slots.size(); }
        Entry at(std::size_t i) const; // 0 is the oldest

    private:
        struct Slot {
            quint32 offsetAndAnswered; // ms after m_baseMs, shifted left; bit 0: answered
            quint32 roundTripMs;
        };
        static constexpr qint64 maxOffsetMs = (qint64(1) << 31) - 1;
        static constexpr std::size_t minimumRoom = 16;

        const Slot &slotAt(std::size_t i) const { return m_slots[(m_first + i) % m_slots.size()]; }
        qint64 whenAt(std::size_t i) const { return m_baseMs + (slotAt(i).offsetAndAnswered >> 1); }
        void dropOldest();
        bool rebase(qint64 whenMs);
        void reallocate(std::size_t room);

        std::vector<Slot> m_slots; // a ring of m_count echoes from m_first
        qint64 m_baseMs = 0;
        std::size_t m_first = 0;
        std::size_t m_count = 0;
    };

    RingBuffer<bool, windowCount> m_recent;        // answered or not, every echo
    RingBuffer<quint32, windowCount> m_roundTrips; // answered echoes only
    History m_history;
    quint64 m_sent = 0;
    quint64 m_answered = 0;
    int m_failuresInRow = 0;                     // stops counting at failuresCounted
    static constexpr int failuresCounted = 1000; // beyond any downAfter a user may choose
    bool m_down = false;
    std::optional<QDateTime> m_wentDown;
    std::optional<QDateTime> m_cameBack;
};

// One record per address; an address listed twice shares one record.
class HostStatsTable {
public:
    // The rules every host's record is held to; a change applies to the next echo and to the
    // states read from then on.
    const StateRules &rules() const { return m_rules; }
    void setRules(const StateRules &rules) { m_rules = rules; }

    HostStats::Change record(const QString &address, const EchoSample &sample);
    // Null when the address has no record. The pointer stays valid until the address is
    // forgotten or the table cleared.
    const HostStats *find(const QString &address) const;
    void forget(const QString &address);
    void clear();
    qsizetype size() const { return qsizetype(m_hosts.size()); }

private:
    // Held by pointer: find()'s pointers must survive rehashing.
    std::unordered_map<QString, std::unique_ptr<HostStats>> m_hosts;
    StateRules m_rules;
};
