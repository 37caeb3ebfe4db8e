// path_bench: watches the path to one address for a number of rounds with the path prober, at
// its normal pace, and prints what each hop's responders gave, to set beside another tracer's
// report of the same path.
//
//   path_bench ADDRESS [--rounds N] [--json] [--event-loop]
//
// Per hop: probes sent and lost; per responder of the hop: replies and the last, mean, median,
// best and worst round trips in µs. Then the CPU time this process (and the echo helper, when
// it sends) spent per probe from the first probe on; with --event-loop, how late the event
// loop ran a 10 ms timer meanwhile (p99 and worst; the timer's own CPU time is then counted
// too). JSON, with --json:
//   {"destination": "...", "socket": "dgram"|"helper", "rounds": N, "end": "reached"|
//    "unreachable"|"silent", "probes": P, "cpuMicrosecondsPerProbe": C,
//    "eventLoopLateP99Us": ..., "eventLoopLateMaxUs": ...,
//    "hops": [{"hop": 1, "sent": S, "lost": L, "lossPercent": X,
//              "responders": [{"address": "...", "replies": R, "lastUs": ..., "avgUs": ...,
//                              "medianUs": ..., "bestUs": ..., "worstUs": ...}]}]}

#include "ping/hosttext.h"
#include "ping/pathprober.h"
#include "ping/pathscheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include <sys/resource.h>

namespace {

struct Responder {
    std::vector<double> roundTripsUs; // in the order they came
};

struct Hop {
    int sent = 0;
    int lost = 0;
    std::map<QString, Responder> responders;
};

double cpuSeconds() {
    double seconds = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        seconds += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return seconds;
}

QJsonObject responderFigures(const QString &address, const Responder &responder) {
    std::vector<double> sorted = responder.roundTripsUs;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    double sum = 0;
    for (const double us : sorted)
        sum += us;
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    return {
        {"address", address},       {"replies", int(n)},  {"lastUs", responder.roundTripsUs.back()},
        {"avgUs", sum / double(n)}, {"medianUs", median}, {"bestUs", sorted.front()},
        {"worstUs", sorted.back()}};
}

int usage() {
    std::fprintf(stderr, "usage: path_bench ADDRESS [--rounds N] [--json] [--event-loop]\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[]) {
    QString destination;
    quint32 rounds = 10;
    bool json = false;
    bool watchEventLoop = false;
    int probes = 0;
    QString socket;
    QString end = "silent";
    std::map<int, Hop> hops;
    int lastHop = 0;
    double cpuAtStart = 0;
    std::vector<double> lateUs;
    {
        QCoreApplication app(argc, argv);
        const QStringList arguments = app.arguments().mid(1);
        for (int i = 0; i < arguments.size(); ++i) {
            if (arguments[i] == "--json") {
                json = true;
            } else if (arguments[i] == "--event-loop") {
                watchEventLoop = true;
            } else if (arguments[i] == "--rounds" && i + 1 < arguments.size()) {
                bool ok = false;
                rounds = arguments[++i].toUInt(&ok);
                if (!ok || rounds == 0)
                    return usage();
            } else if (destination.isEmpty() && !arguments[i].startsWith('-')) {
                destination = hosttext::canonicalAddress(arguments[i]).value_or(QString());
                if (destination.isEmpty()) {
                    std::fprintf(stderr, "path_bench: %s is not an address\n",
                                 qPrintable(arguments[i]));
                    return 2;
                }
            } else {
                return usage();
            }
        }
        if (destination.isEmpty())
            return usage();

        PathProber prober(destination);
        int failures = 0;
        QObject::connect(&prober, &PathProber::failed, &app, [&](const QString &message) {
            std::fprintf(stderr, "path_bench: %s\n", qPrintable(message));
            failures = 1;
            app.exit(1);
        });
        QObject::connect(&prober, &PathProber::probed, &app, [&](const PathProbe &probe) {
            ++probes;
            if (probe.round > rounds)
                return;
            Hop &hop = hops[probe.hop];
            ++hop.sent;
            if (probe.outcome == PathProbe::Outcome::Lost)
                ++hop.lost;
            else
                hop.responders[probe.responder].roundTripsUs.push_back(double(probe.roundTripNs) /
                                                                       1000.0);
            if (probe.outcome == PathProbe::Outcome::Reached)
                end = "reached";
            else if (probe.outcome == PathProbe::Outcome::Unreachable)
                end = "unreachable";
        });
        QObject::connect(&prober, &PathProber::roundEnded, &app, [&](quint32 round, int last) {
            if (round != rounds)
                return;
            lastHop = last;
            // The probes of the last rounds still in flight settle within their time-out.
            QTimer::singleShot(PathScheduler::probeTimeoutMs + 200, &app, [&] {
                prober.stop();
                app.quit();
            });
        });
        // How late the event loop runs a 10 ms timer while probing: what a window would feel.
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QElapsedTimer sinceTick;
        QObject::connect(&tick, &QTimer::timeout, &app, [&] {
            lateUs.push_back(std::max(0.0, double(sinceTick.nsecsElapsed()) / 1000.0 - 10'000));
            sinceTick.start();
        });
        cpuAtStart = cpuSeconds(); // Qt's start-up is no probe's
        sinceTick.start();
        if (watchEventLoop)
            tick.start(10);
        prober.start();
        if (app.exec() != 0 || failures)
            return 1;
        socket = PathScheduler::instance().socketKind();
    }
    // The scheduler, and the helper with it, is gone with the application: its CPU time is
    // counted now.
    const double cpu = cpuSeconds() - cpuAtStart;

    QJsonArray hopList;
    for (const auto &[number, hop] : hops) {
        if (lastHop > 0 && number > std::max(lastHop, 1) && hop.responders.empty())
            continue; // the silent stretch probed past the end
        QJsonArray responders;
        for (const auto &[address, responder] : hop.responders)
            responders.append(responderFigures(address, responder));
        hopList.append(QJsonObject{{"hop", number},
                                   {"sent", hop.sent},
                                   {"lost", hop.lost},
                                   {"lossPercent", 100.0 * hop.lost / std::max(hop.sent, 1)},
                                   {"responders", responders}});
    }
    const double cpuPerProbeUs = probes ? cpu * 1e6 / probes : 0;
    std::sort(lateUs.begin(), lateUs.end());
    const double lateP99Us = lateUs.empty() ? 0 : lateUs[lateUs.size() * 99 / 100];
    const double lateMaxUs = lateUs.empty() ? 0 : lateUs.back();
    if (json) {
        const QJsonObject report{{"destination", destination},
                                 {"socket", socket},
                                 {"rounds", int(rounds)},
                                 {"end", end},
                                 {"probes", probes},
                                 {"cpuMicrosecondsPerProbe", cpuPerProbeUs},
                                 {"eventLoopLateP99Us", lateP99Us},
                                 {"eventLoopLateMaxUs", lateMaxUs},
                                 {"hops", hopList}};
        std::printf("%s", QJsonDocument(report).toJson(QJsonDocument::Indented).constData());
        return 0;
    }
    std::printf("%-4s %-40s %6s %5s %10s %10s %10s %10s %10s\n", "Hop", "Host", "Loss%", "Sent",
                "Last", "Avg", "Median", "Best", "Worst");
    for (const QJsonValue &value : hopList) {
        const QJsonObject hop = value.toObject();
        const QJsonArray responders = hop["responders"].toArray();
        if (responders.isEmpty())
            std::printf("%-4d %-40s %6.1f %5d\n", hop["hop"].toInt(), "???",
                        hop["lossPercent"].toDouble(), hop["sent"].toInt());
        for (int i = 0; i < responders.size(); ++i) {
            const QJsonObject r = responders[i].toObject();
            std::printf("%-4s %-40s %6.1f %5d %10.1f %10.1f %10.1f %10.1f %10.1f\n",
                        i == 0 ? qPrintable(QString::number(hop["hop"].toInt())) : "",
                        qPrintable(r["address"].toString()), hop["lossPercent"].toDouble(),
                        hop["sent"].toInt(), r["lastUs"].toDouble(), r["avgUs"].toDouble(),
                        r["medianUs"].toDouble(), r["bestUs"].toDouble(), r["worstUs"].toDouble());
        }
    }
    std::printf("%s, %d probes, %.1f µs CPU per probe; a 10 ms timer late by %.0f µs (p99), "
                "%.0f µs at most\n",
                qPrintable(socket), probes, cpuPerProbeUs, lateP99Us, lateMaxUs);
    return 0;
}
