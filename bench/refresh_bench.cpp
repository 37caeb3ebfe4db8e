// The window at a chosen refresh interval over N hosts of the test network: how long the event
// loop was held by each pass, and how late a 10 ms probe timer came between and during passes,
// i.e. how long the window could not answer a click or a repaint.
//
//   refresh_bench FIRST [--rows 200] [--interval 1] [--seconds 20]
//
// FIRST and the addresses after it (leaving out x.x.x.0 and x.x.x.255) must answer: run inside
// the test network as bench/window_lab_report.sh sets it up (WINDOW_BENCH_ONLY=refresh).

#include "bench/labaddresses.h"
#include "hosts/refreshengine.h"
#include "monitor/zolpingfrm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

namespace {

QString spread(std::vector<double> values) {
    if (values.empty())
        return QStringLiteral("none");
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[std::size_t(q * double(values.size() - 1))]; };
    return QStringLiteral("min %1 / median %2 / p99 %3 / max %4")
        .arg(values.front(), 0, 'f', 2)
        .arg(at(0.5), 0, 'f', 2)
        .arg(at(0.99), 0, 'f', 2)
        .arg(values.back(), 0, 'f', 2);
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        out << "usage: refresh_bench FIRST [--rows N] [--interval S] [--seconds S]" << Qt::endl;
        return 2;
    }
    const auto option = [&](const QString &name, int fallback) {
        const qsizetype at = args.indexOf(name);
        return at > 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
    };
    const int rows = option("--rows", 200);
    const int intervalS = option("--interval", 1);
    const int seconds = option("--seconds", 20);

    TZolPingFrm frm;
    frm.Restored = 1; // no splash
    frm.show();
    for (const QString &address : consecutiveAddresses(args[1], rows))
        frm.AddRow(address);
    UserSettings settings;
    settings.refreshIntervalS = intervalS;
    settings.echoTimeoutMs = std::min(settings.echoTimeoutMs, intervalS * 1000 / 2);
    frm.applySettings(settings);

    QElapsedTimer clock;
    clock.start();
    std::vector<double> passMs, probeLateMs;
    qint64 passStart = 0;
    QObject::connect(&frm.refreshEngine(), &RefreshEngine::passStarted,
                     [&] { passStart = clock.nsecsElapsed(); });
    QObject::connect(&frm.refreshEngine(), &RefreshEngine::passFinished,
                     [&] { passMs.push_back((clock.nsecsElapsed() - passStart) / 1e6); });
    // A probe every 10 ms, as a click or a repaint would wait for the event loop.
    constexpr int probeMs = 10;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(probeMs);
    qint64 lastProbe = clock.nsecsElapsed();
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        probeLateMs.push_back(std::max(0.0, (now - lastProbe) / 1e6 - probeMs));
        lastProbe = now;
    });
    probe.start();
    // A loop of its own: quitting the application would close the window, and empty its list.
    QEventLoop run;
    QTimer::singleShot(seconds * 1000, &run, &QEventLoop::quit);
    run.exec();

    int answered = 0;
    for (int i = 0; i < frm.ListView1->topLevelItemCount(); ++i)
        answered += frm.ListView1->topLevelItem(i)->text(2).endsWith(QStringLiteral("< ms"));
    out << "rows=" << rows << " interval=" << intervalS << " s, " << seconds
        << " s run: " << passMs.size() << " passes, " << answered << "/" << rows
        << " answered at the end" << Qt::endl;
    out << "  pass ms (event loop held)       " << spread(passMs) << Qt::endl;
    out << "  10 ms probe late by, ms         " << spread(probeLateMs) << Qt::endl;
    double held = 0;
    for (double ms : passMs)
        held += ms;
    out << "  share of the run held by passes "
        << QString::number(100.0 * held / (seconds * 1000.0), 'f', 2) << " %" << Qt::endl;
    return 0;
}
