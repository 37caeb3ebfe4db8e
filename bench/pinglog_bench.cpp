// What the ping log costs at its cap: heap and bytes an echo, the time to append an echo to a
// full log and to export it, for 20 and 1,000 hosts. Beside it, what the hosts' records with
// their ten-minute histories take for 1,000 hosts. Prints figures; asserts nothing.
//
//   pinglog_bench [--capacity N]
//
// Two fills for each host count, every tenth echo failed:
// - "back to back": as window_bench's --full-log fills the window, echoes one after another
//   with the clock's time and no round trip;
// - "passes": a pass every 6 s, each host's echo back after its round trip (5 to 300 ms, most
//   under 60) and the failed ones at the 1 s timeout.

#include "hosts/hoststats.h"
#include "hosts/pinglog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The host list's strings, shared with the log as the window's are.
struct Hosts {
    QStringList names;
    QStringList addresses;
    QString ok = QStringLiteral("ok");
    QString timedOut = QStringLiteral("Timed out");

    explicit Hosts(int count) {
        for (int i = 0; i < count; ++i) {
            addresses << QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1);
            names << QStringLiteral("Server ") + addresses.back();
        }
    }
};

// The echoes of the fill, one at a time.
class Fill {
public:
    Fill(const Hosts &hosts, bool passes) : m_hosts(hosts), m_passes(passes) {}

    PingLogEntry next() {
        if (m_passes && m_pass.empty())
            nextPass();
        const qint64 i = m_count++;
        if (!m_passes) {
            const int host = int(i % m_hosts.names.size());
            const bool answered = i % 10 != 0;
            return entry(host, QDateTime::currentDateTimeUtc(), answered, 0);
        }
        const Arrival arrival = m_pass.back();
        m_pass.pop_back();
        return entry(arrival.host, QDateTime::fromMSecsSinceEpoch(arrival.whenMs, Qt::UTC),
                     arrival.roundTripMs > 0, arrival.roundTripMs);
    }

private:
    struct Arrival {
        qint64 whenMs;
        int host;
        quint32 roundTripMs; // 0: timed out
    };

    PingLogEntry entry(int host, const QDateTime &when, bool answered, quint32 roundTripMs) const {
        return {when,     m_hosts.names[host], m_hosts.addresses[host],
                answered, roundTripMs,         answered ? m_hosts.ok : m_hosts.timedOut};
    }

    // A pass: the echoes are sent 1 ms apart and logged as their answers come in.
    void nextPass() {
        const qint64 startMs = 1797235262345LL + 6000LL * m_passCount++;
        const int count = int(m_hosts.names.size());
        for (int host = 0; host < count; ++host) {
            const bool answered = (m_passCount * count + host) % 10 != 0;
            m_random = m_random * 6364136223846793005ULL + 1442695040888963407ULL;
            const quint32 spread = quint32(m_random >> 33) % 100;
            const quint32 roundTrip = spread < 80 ? 5 + spread * 2 / 3 : 60 + (spread - 80) * 12;
            m_pass.push_back(
                {startMs + host + (answered ? roundTrip : 1000), host, answered ? roundTrip : 0});
        }
        // Newest first, so that the back is the next to come in.
        std::sort(m_pass.begin(), m_pass.end(),
                  [](const Arrival &a, const Arrival &b) { return a.whenMs > b.whenMs; });
    }

    const Hosts &m_hosts;
    bool m_passes;
    qint64 m_count = 0;
    qint64 m_passCount = 0;
    quint64 m_random = 42;
    std::vector<Arrival> m_pass;
};

// The log's own count, where it has one (the bench also builds against older logs).
template <typename Log> void printEchoBytes(const Log &log) {
    if constexpr (requires { log.echoBytes(); })
        std::printf(" echoes alone %5.2f B/echo;", double(log.echoBytes()) / double(log.size()));
}

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void run(int hostCount, bool passes, qsizetype capacity) {
    const Hosts hosts(hostCount);
    Fill fill(hosts, passes);
    std::vector<PingLogEntry> echoes(size_t(capacity * 2));
    for (PingLogEntry &echo : echoes)
        echo = fill.next();

    malloc_trim(0);
    const std::size_t heapBefore = heapInUse();
    auto log = std::make_unique<PingLog>(capacity);
    QElapsedTimer timer;
    timer.start();
    for (qsizetype i = 0; i < capacity; ++i)
        log->append(echoes[size_t(i)]);
    const double fillNs = double(timer.nsecsElapsed()) / double(capacity);
    const std::size_t heap = heapInUse() - heapBefore;
    // Full: every echo appended now pushes the oldest out.
    timer.restart();
    for (qsizetype i = capacity; i < 2 * capacity; ++i)
        log->append(echoes[size_t(i)]);
    const double fullNs = double(timer.nsecsElapsed()) / double(capacity);
    const std::size_t heapFull = heapInUse() - heapBefore;

    std::vector<double> exportMs;
    qsizetype csvBytes = 0;
    for (int run = 0; run < 5; ++run) {
        QByteArray csv;
        csv.reserve(capacity * 80);
        QBuffer buffer(&csv);
        buffer.open(QIODevice::WriteOnly);
        timer.restart();
        log->writeCsv(buffer);
        exportMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        csvBytes = csv.size();
    }
    std::vector<double> walkMs;
    for (int run = 0; run < 5; ++run) {
        timer.restart();
        quint64 sum = 0;
        for (qsizetype i = 0; i < log->size(); ++i)
            sum += log->at(i).roundTripMs;
        walkMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (sum == 1) // keeps the walk from being optimised away
            std::puts("");
    }

    std::printf("%5d hosts, %-12s heap %7.0f kB (%5.2f B/echo) filled, %7.0f kB (%5.2f B/echo) "
                "gone round;",
                hostCount, passes ? "passes:" : "back to back:", double(heap) / 1024.0,
                double(heap) / double(capacity), double(heapFull) / 1024.0,
                double(heapFull) / double(capacity));
    printEchoBytes(*log);
    std::printf("\n      append %6.0f ns (filling) %6.0f ns (full); export %6.1f ms (%lld kB CSV, "
                "median of 5); at() walk %6.1f ms\n",
                fillNs, fullNs, medianOf(exportMs), static_cast<long long>(csvBytes / 1024),
                medianOf(walkMs));
    std::fflush(stdout);
}

// The records of `hostCount` hosts after ten minutes and more of passes every `intervalMs`.
void runHistory(int hostCount, int intervalMs) {
    const Hosts hosts(hostCount);
    malloc_trim(0);
    const std::size_t heapBefore = heapInUse();
    {
        HostStatsTable table;
        const int passes = 12 * 60 * 1000 / intervalMs;
        for (int pass = 0; pass < passes; ++pass) {
            const QDateTime when = QDateTime::fromMSecsSinceEpoch(
                1797235262345LL + qint64(pass) * intervalMs, Qt::UTC);
            for (int host = 0; host < hostCount; ++host)
                table.record(hosts.addresses[host], {when, (pass + host) % 10 != 0, 30});
        }
        const std::size_t heap = heapInUse() - heapBefore;
        const std::size_t room = table.find(hosts.addresses[0])->historyRoom();
        std::printf("%5d hosts' records, a pass every %4d ms: heap %7.0f kB (%5.0f B a host; "
                    "history room %zu echoes of 8 B)\n",
                    hostCount, intervalMs, double(heap) / 1024.0, double(heap) / hostCount, room);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    qsizetype capacity = PingLog::defaultCapacity;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--capacity")); at > 0) {
        capacity = at + 1 < args.size() ? args[at + 1].toLongLong() : 0;
        if (capacity <= 0) {
            std::fprintf(stderr, "pinglog_bench: --capacity needs a positive count\n");
            return 2;
        }
    }
    std::printf("ping log of %lld echoes\n", static_cast<long long>(capacity));
    for (const int hosts : {20, 1000})
        for (const bool passes : {false, true})
            run(hosts, passes, capacity);
    for (const int intervalMs : {6000, 1000})
        runHistory(1000, intervalMs);
    return 0;
}
