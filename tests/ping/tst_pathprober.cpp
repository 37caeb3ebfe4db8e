// The path prober on the test network: a neighbour reached at hop 1, a router whose
// Unreachable ends the path, a host that never answers, and the budget two probers share.
// Runs once on ping sockets (as a user of the group the lab lets have them) and once through
// the echo helper (as root); ZOLPING_EXPECT_SOCKET says which.

#include "ping/pathprober.h"
#include "ping/pathscheduler.h"
#include "tests/netlab/labhosts.h"

#include <QMap>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using Outcome = PathProbe::Outcome;

QList<PathProbe> probesOf(const QSignalSpy &spy) {
    QList<PathProbe> probes;
    for (const QList<QVariant> &arguments : spy)
        probes << arguments.at(0).value<PathProbe>();
    return probes;
}

// Waits until `prober` has ended `rounds` rounds, and gives every probe it reported by then.
QList<PathProbe> runRounds(PathProber &prober, int rounds, int timeoutMs) {
    QSignalSpy probed(&prober, &PathProber::probed);
    QSignalSpy ended(&prober, &PathProber::roundEnded);
    prober.start();
    QDeadlineTimer deadline(timeoutMs);
    while (ended.size() < rounds && !deadline.hasExpired())
        ended.wait(int(std::max<qint64>(deadline.remainingTime(), 1)));
    prober.stop();
    return probesOf(probed);
}

} // namespace

class TestPathProber : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!lab::Active())
            QSKIP("needs the private test network: run through tests/netlab/lab.sh");
    }

    // Where the helper must send and cannot start, the prober stops and says why, naming
    // the file; once the helper is there again, probing works. (First: the scheduler starts
    // its helper once, for all probers.)
    void helperMissing() {
        if (qEnvironmentVariable("ZOLPING_EXPECT_SOCKET") != "helper")
            QSKIP("only where the helper sends");
        const QByteArray given = qgetenv("ZOLPING_ECHO_HELPER");
        qputenv("ZOLPING_ECHO_HELPER", "/nonexistent/zolping-echo");
        PathProber prober(lab::Fast);
        QSignalSpy failed(&prober, &PathProber::failed);
        QSignalSpy probed(&prober, &PathProber::probed);
        prober.start();
        QVERIFY(failed.wait(5000));
        qputenv("ZOLPING_ECHO_HELPER", given);
        QVERIFY2(failed.at(0).at(0).toString().contains("/nonexistent/zolping-echo"),
                 qPrintable(failed.at(0).at(0).toString()));
        QVERIFY(!prober.isRunning());
        QCOMPARE(probed.size(), 0);

        const QList<PathProbe> probes = runRounds(prober, 1, 5000);
        QCOMPARE(probes.size(), 1);
        QCOMPARE(probes.at(0).outcome, Outcome::Reached);
    }

    // A host on our own link is hop 1 and reached there: nothing is sent past it, each round
    // ends at it, and the round trip is measured.
    void reachesNeighbour_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("IPv4") << QString(lab::Fast);
        QTest::newRow("IPv6") << QString(lab::Fast6);
    }

    void reachesNeighbour() {
        QFETCH(QString, address);
        PathProber prober(address);
        QCOMPARE(prober.destination(), address);
        QSignalSpy ended(&prober, &PathProber::roundEnded);
        const QList<PathProbe> probes = runRounds(prober, 3, 10000);
        QVERIFY(!prober.isRunning());
        QCOMPARE(ended.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(ended.at(i).at(0).toUInt(), quint32(i + 1));
            QCOMPARE(ended.at(i).at(1).toInt(), 1);
        }
        QCOMPARE(probes.size(), 3);
        for (const PathProbe &probe : probes) {
            QCOMPARE(probe.destination, address);
            QCOMPARE(probe.hop, 1);
            QCOMPARE(probe.outcome, Outcome::Reached);
            QCOMPARE(probe.responder, address);
            QVERIFY2(probe.roundTripNs > 0 && probe.roundTripNs < 1'000'000'000,
                     qPrintable(QString::number(probe.roundTripNs)));
            QVERIFY(probe.sentMsecsSinceEpoch > 0);
        }
        const QString expected = qEnvironmentVariable("ZOLPING_EXPECT_SOCKET");
        if (!expected.isEmpty())
            QCOMPARE(PathScheduler::instance().socketKind(), expected);
    }

    // Through a router: hop 1 is the router, whose Time Exceeded names it, with a round trip
    // of its own; hop 2 is the destination, where every round ends.
    void routerThenDestination() {
        PathProber prober(lab::NarrowDontFragment);
        QSignalSpy ended(&prober, &PathProber::roundEnded);
        const QList<PathProbe> probes = runRounds(prober, 3, 10000);
        QCOMPARE(ended.size(), 3);
        for (const QList<QVariant> &round : ended)
            QCOMPARE(round.at(1).toInt(), 2);
        QMap<int, int> perHop;
        for (const PathProbe &probe : probes) {
            ++perHop[probe.hop];
            QVERIFY2(probe.roundTripNs > 0 && probe.roundTripNs < 1'000'000'000,
                     qPrintable(QString::number(probe.roundTripNs)));
            if (probe.hop == 1) {
                QCOMPARE(probe.outcome, Outcome::TimeExceeded);
                QCOMPARE(probe.responder, QString(lab::Narrow));
                QCOMPARE(int(probe.icmpType), 11);
            } else {
                QCOMPARE(probe.hop, 2);
                QCOMPARE(probe.outcome, Outcome::Reached);
                QCOMPARE(probe.responder, QString(lab::NarrowDontFragment));
            }
        }
        QCOMPARE(perHop.value(1), 3);
        QCOMPARE(perHop.value(2), 3);
    }

    // A router that has no route for the destination answers Unreachable to every TTL: the
    // path ends at hop 1 with the router, and the higher TTLs never show as more hops.
    void unreachableEndsThePath_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("router");
        QTest::addColumn<int>("icmpType");
        QTest::newRow("IPv4 host unreachable")
            << QString(lab::Unreachable) << QString(lab::Router) << 3;
        QTest::newRow("IPv6 no route") << QString(lab::NoRoute6) << QString(lab::Router6) << 1;
    }

    void unreachableEndsThePath() {
        QFETCH(QString, address);
        QFETCH(QString, router);
        QFETCH(int, icmpType);
        PathProber prober(address);
        QSignalSpy ended(&prober, &PathProber::roundEnded);
        const QList<PathProbe> probes = runRounds(prober, 3, 10000);
        QCOMPARE(ended.size(), 3);
        QVERIFY(!probes.isEmpty());
        for (const PathProbe &probe : probes) {
            QCOMPARE(probe.hop, 1);
            QCOMPARE(probe.outcome, Outcome::Unreachable);
            QCOMPARE(probe.responder, router);
            QCOMPARE(int(probe.icmpType), icmpType);
            QVERIFY(probe.roundTripNs > 0);
        }
        for (const QList<QVariant> &round : ended)
            QCOMPARE(round.at(1).toInt(), 1);
    }

    // A host that never answers: twelve silent hops, each probe lost after its time-out, and
    // the round ends at the last hop that answered, none. Nothing goes past the twelfth.
    void silentHostLosesProbes() {
        PathProber prober(lab::Silent);
        QSignalSpy ended(&prober, &PathProber::roundEnded);
        const QList<PathProbe> probes = runRounds(prober, 1, 10000);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(1).toInt(), 0);
        QList<int> hops;
        for (const PathProbe &probe : probes) {
            if (probe.round != 1)
                continue;
            QCOMPARE(probe.outcome, Outcome::Lost);
            QVERIFY(probe.responder.isEmpty());
            QCOMPARE(probe.roundTripNs, qint64(-1));
            hops << probe.hop;
        }
        std::sort(hops.begin(), hops.end());
        QList<int> expected;
        for (int hop = 1; hop <= 12; ++hop)
            expected << hop;
        QCOMPARE(hops, expected);
    }

    // Two probers through one router share its budget: between them it gets no more than a
    // burst of three and one probe a second, and neither sees a probe lost for it.
    void probersShareTheRouterBudget() {
        // The router's budget is the kernel's: up to six answers saved up, one more a second.
        // The tests run just before (this program's other runs among them) may have spent it,
        // and the probers count on a full burst. Six quiet seconds fill it whatever came before.
        QTest::qWait(6000);
        PathProber first(lab::Unreachable);
        PathProber second(lab::Unreachable);
        QSignalSpy probedFirst(&first, &PathProber::probed);
        QSignalSpy probedSecond(&second, &PathProber::probed);
        QSignalSpy endedFirst(&first, &PathProber::roundEnded);
        QElapsedTimer clock;
        clock.start();
        first.start();
        second.start();
        QTRY_VERIFY_WITH_TIMEOUT(endedFirst.size() >= 6, 15000);
        first.stop();
        second.stop();
        const double seconds = clock.elapsed() / 1000.0;
        const QList<PathProbe> probes = probesOf(probedFirst) + probesOf(probedSecond);
        // Within the budget the router answers every probe. One may still be lost on a machine
        // so loaded that its answer is read after the probe's 3 s time-out; probes over the
        // budget would be lost by the router, several of them, and are counted just below.
        int lost = 0;
        for (const PathProbe &probe : probes) {
            if (probe.outcome == Outcome::Lost) {
                ++lost;
                continue;
            }
            QCOMPARE(probe.outcome, Outcome::Unreachable);
            QCOMPARE(probe.responder, QString(lab::Router));
        }
        QVERIFY2(lost <= 1,
                 qPrintable(QString("%1 of %2 probes lost").arg(lost).arg(probes.size())));
        QVERIFY2(probes.size() <= 3 + int(seconds) + 1,
                 qPrintable(QString("%1 probes in %2 s").arg(probes.size()).arg(seconds)));
        // Both got their share.
        QVERIFY(!probedFirst.isEmpty());
        QVERIFY(!probedSecond.isEmpty());
    }

    // The chains of routers: every hop in its place with its own responders, round trips
    // that grow with the links' delays, a silent hop lost with the path going on past it, an
    // Unreachable that ends the path without showing again for the higher TTLs, and a hop
    // where two routers take turns. Checked over the rounds whose probes have all settled.
    void chain_data() {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QList<QStringList>>("responders"); // per hop; none: a silent hop
        QTest::addColumn<int>("end");                       // the last hop's outcome
        QTest::addColumn<int>("endIcmpType");
        using L = QStringList;
        const int reached = int(Outcome::Reached), unreachable = int(Outcome::Unreachable);
        QTest::newRow("clean") << QString(lab::PathClean)
                               << QList<L>{{lab::PathCleanHop1},
                                           {lab::PathCleanHop2},
                                           {lab::PathCleanHop3},
                                           {lab::PathClean}}
                               << reached << 0;
        QTest::newRow("clean IPv6") << QString(lab::PathClean6)
                                    << QList<L>{{lab::PathClean6Hop1},
                                                {lab::PathClean6Hop2},
                                                {lab::PathClean6Hop3},
                                                {lab::PathClean6}}
                                    << reached << 0;
        QTest::newRow("silent hop") << QString(lab::PathSilentHop)
                                    << QList<L>{{lab::PathSilentHopHop1},
                                                {},
                                                {lab::PathSilentHopHop3},
                                                {lab::PathSilentHop}}
                                    << reached << 0;
        QTest::newRow("silent hop IPv6") << QString(lab::PathSilentHop6)
                                         << QList<L>{{lab::PathSilentHop6Hop1},
                                                     {},
                                                     {lab::PathSilentHop6Hop3},
                                                     {lab::PathSilentHop6}}
                                         << reached << 0;
        QTest::newRow("unreachable end") << QString(lab::PathUnreachable)
                                         << QList<L>{{lab::PathUnreachableHop1},
                                                     {lab::PathUnreachableHop2},
                                                     {lab::PathUnreachableHop3}}
                                         << unreachable << 3;
        QTest::newRow("unreachable end IPv6") << QString(lab::PathUnreachable6)
                                              << QList<L>{{lab::PathUnreachable6Hop1},
                                                          {lab::PathUnreachable6Hop2},
                                                          {lab::PathUnreachable6Hop3}}
                                              << unreachable << 1;
        QTest::newRow("two responders")
            << QString(lab::PathTwoResponders)
            << QList<L>{{lab::PathTwoRespondersHop1},
                        {lab::PathTwoRespondersHop2, lab::PathTwoRespondersHop2Alt},
                        {lab::PathTwoRespondersHop3},
                        {lab::PathTwoResponders}}
            << reached << 0;
        QTest::newRow("two responders IPv6")
            << QString(lab::PathTwoResponders6)
            << QList<L>{{lab::PathTwoResponders6Hop1},
                        {lab::PathTwoResponders6Hop2, lab::PathTwoResponders6Hop2Alt},
                        {lab::PathTwoResponders6Hop3},
                        {lab::PathTwoResponders6}}
            << reached << 0;
    }

    void chain() {
        QFETCH(QString, destination);
        QFETCH(QList<QStringList>, responders);
        QFETCH(int, end);
        QFETCH(int, endIcmpType);
        const int endHop = int(responders.size());
        // Rounds 1-3 have all settled once round 6 has ended: a probe is lost after 3 s.
        constexpr quint32 settledRounds = 3;
        PathProber prober(destination);
        QSignalSpy ended(&prober, &PathProber::roundEnded);
        const QList<PathProbe> probes = runRounds(prober, 6, 15000);
        QCOMPARE(ended.size(), 6);
        for (const QList<QVariant> &round : ended)
            QCOMPARE(round.at(1).toInt(), endHop);

        const int delaysUs[] = {lab::PathLink1DelayUs, lab::PathLink2DelayUs, lab::PathLink3DelayUs,
                                lab::PathLink4DelayUs};
        QMap<int, QSet<QString>> seen;
        QMap<quint32, QList<int>> hopsOfRound;
        for (const PathProbe &probe : probes) {
            const QString where = QString("round %1 hop %2").arg(probe.round).arg(probe.hop);
            QVERIFY2(probe.hop >= 1 && probe.hop <= endHop, qPrintable(where));
            hopsOfRound[probe.round] << probe.hop;
            const QStringList &expected = responders.at(probe.hop - 1);
            if (expected.isEmpty()) {
                QCOMPARE(probe.outcome, Outcome::Lost);
                continue;
            }
            QCOMPARE(int(probe.outcome), probe.hop == endHop ? end : int(Outcome::TimeExceeded));
            QVERIFY2(expected.contains(probe.responder),
                     qPrintable(where + ": " + probe.responder));
            seen[probe.hop] << probe.responder;
            if (probe.hop == endHop && end == int(Outcome::Unreachable))
                QCOMPARE(int(probe.icmpType), endIcmpType);
            qint64 leastNs = 0;
            for (int link = 0; link < probe.hop; ++link)
                leastNs += 2 * qint64(delaysUs[link]) * 1000;
            QVERIFY2(probe.roundTripNs >= leastNs &&
                         probe.roundTripNs < qint64(PathScheduler::probeTimeoutMs) * 1'000'000,
                     qPrintable(where + ": " + QString::number(probe.roundTripNs) + " ns"));
        }
        // Every hop once in each settled round, none twice.
        QList<int> allHops;
        for (int hop = 1; hop <= endHop; ++hop)
            allHops << hop;
        for (quint32 round = 1; round <= settledRounds; ++round) {
            QList<int> hops = hopsOfRound.value(round);
            std::sort(hops.begin(), hops.end());
            QCOMPARE(hops, allHops);
        }
        // Each responder of a hop was heard (two that take turns: both).
        for (int hop = 1; hop <= endHop; ++hop) {
            const QStringList &expected = responders.at(hop - 1);
            QCOMPARE(seen.value(hop), QSet<QString>(expected.begin(), expected.end()));
        }
    }

    // Stopped, a prober says nothing more, not even about the probes it had in flight; started
    // again, it goes on with new rounds.
    void stopsAndStartsAgain() {
        PathProber prober(lab::Silent);
        QSignalSpy probed(&prober, &PathProber::probed);
        prober.start();
        QVERIFY(prober.isRunning());
        prober.start(); // running already: nothing changes
        QTest::qWait(300);
        prober.stop();
        QVERIFY(!prober.isRunning());
        QTest::qWait(PathScheduler::probeTimeoutMs + 500);
        QCOMPARE(probed.size(), 0);

        PathProber neighbour(lab::Fast);
        const QList<PathProbe> probes = runRounds(neighbour, 1, 5000);
        QCOMPARE(probes.size(), 1);
        QCOMPARE(probes.at(0).outcome, Outcome::Reached);
    }
};

QTEST_GUILESS_MAIN(TestPathProber)
#include "tst_pathprober.moc"
