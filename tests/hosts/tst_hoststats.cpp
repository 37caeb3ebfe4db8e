// A host's statistics: loss windows, round-trip figures, jitter, down/up changes, state, the
// ten-minute history and the per-address table.

#include "hosts/hoststats.h"
#include "tests/support/timezone.h"

#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <ctime>
#include <optional>

namespace {

constexpr int failed = -1; // in a list of round trips: an echo that was not answered

// The window records echoes in UTC; the tests run in a zone five and a half hours east of it,
// so a time shown in UTC cannot pass for local time. A POSIX rule: no zone files needed.
const QByteArray testZone = QByteArrayLiteral("<+0530>-5:30");
const QDateTime start(QDate(2024, 3, 1), QTime(12, 0, 0), Qt::UTC); // 17:30 in the test zone

// Echoes 6 s apart from `start`: each entry a round trip in ms, or `failed`.
HostStats recorded(const QList<int> &echoes, QDateTime first = start) {
    // Records the given echoes in order. A `failed` entry is stored as unanswered with a 0 ms
    // round trip.
    HostStats stats;
    for (qsizetype i = 0; i < echoes.size(); ++i) {
        const bool answered = echoes[i] != failed;
        stats.record({first.addSecs(6 * i), answered, answered ? quint32(echoes[i]) : 0u});
    }
    return stats;
}

QList<int> repeated(int count, int value) {
    return QList<int>(count, value);
}

// Inclusive at both ends: ascending(1, 20) holds 20 values.
QList<int> ascending(int from, int to) {
    QList<int> values;
    for (int v = from; v <= to; ++v)
        values << v;
    return values;
}

// `count` answered echoes of 30 ms with failures at the given positions.
QList<int> failuresAt(int count, const QList<int> &positions) {
    // Positions count from 0 at the oldest echo. failuresAt(11, {0}) fails the first of eleven.
    QList<int> echoes = repeated(count, 30);
    for (int p : positions)
        echoes[p] = failed;
    return echoes;
}

// -1 stands for "no figure" in the tables below.
double orNone(std::optional<double> value) {
    // Maps an absent figure to -1 so the data tables can keep a plain double column. Round trips
    // are never negative, so -1 cannot clash with a real figure.
    return value ? *value : -1.0;
}
double orNone(std::optional<quint32> value) {
    return value ? double(*value) : -1.0;
}

} // namespace

// Lets HostState and StateRules serve as QTest data columns.
Q_DECLARE_METATYPE(HostState)
Q_DECLARE_METATYPE(StateRules)

class TestHostStats : public QObject {
    Q_OBJECT
private slots:
    // Installs the test zone for the whole run and checks that it took effect. If 12:00 UTC did
    // not read 17:30 locally, the summary time checks could not tell UTC from local time.
    void initTestCase() {
        m_zone.emplace(testZone);
        QCOMPARE(start.toLocalTime().time(), QTime(17, 30));
    }

    // Drops the zone guard after the last test.
    void cleanupTestCase() { m_zone.reset(); }

    // Loss is failures over echoes counted within a window. When fewer echoes than the window have
    // been sent, the divisor is the number sent, so 1 failure in 9 gives 100/9 rather than 10 %.
    void loss_data() {
        QTest::addColumn<QList<int>>("echoes");
        QTest::addColumn<double>("last10");
        QTest::addColumn<double>("last50");
        QTest::addColumn<double>("all");
        // With nothing sent every loss figure is 0, not a division by zero.
        QTest::newRow("nothing sent") << QList<int>() << 0.0 << 0.0 << 0.0;
        QTest::newRow("one answered") << failuresAt(1, {}) << 0.0 << 0.0 << 0.0;
        QTest::newRow("one failed") << failuresAt(1, {0}) << 100.0 << 100.0 << 100.0;
        // The first echo failed; it leaves the 10-echo window when the 11th arrives and the
        // 50-echo window when the 51st arrives.
        QTest::newRow("9, first failed")
            << failuresAt(9, {0}) << 100.0 / 9 << 100.0 / 9 << 100.0 / 9;
        QTest::newRow("10, first failed") << failuresAt(10, {0}) << 10.0 << 10.0 << 10.0;
        QTest::newRow("11, first failed") << failuresAt(11, {0}) << 0.0 << 100.0 / 11 << 100.0 / 11;
        QTest::newRow("11, second failed")
            << failuresAt(11, {1}) << 10.0 << 100.0 / 11 << 100.0 / 11;
        QTest::newRow("49, first failed") << failuresAt(49, {0}) << 0.0 << 100.0 / 49 << 100.0 / 49;
        QTest::newRow("50, first failed") << failuresAt(50, {0}) << 0.0 << 2.0 << 2.0;
        QTest::newRow("51, first failed") << failuresAt(51, {0}) << 0.0 << 0.0 << 100.0 / 51;
        QTest::newRow("51, second failed") << failuresAt(51, {1}) << 0.0 << 2.0 << 100.0 / 51;
        // One failure as the newest of 60 echoes: 1 in 10, 1 in 50 and 1 in 60.
        QTest::newRow("last failed") << failuresAt(60, {59}) << 10.0 << 2.0 << 100.0 / 60;
        QTest::newRow("all failed") << failuresAt(60, ascending(0, 59)) << 100.0 << 100.0 << 100.0;
        // Failures at 10, 12, 14, 16 and 18 are five of the last ten, giving 50 %. The same five
        // out of all 20 give 25 %.
        QTest::newRow("half of the last ten")
            << failuresAt(20, {10, 12, 14, 16, 18}) << 50.0 << 25.0 << 25.0;
    }

    void loss() {
        QFETCH(QList<int>, echoes);
        QFETCH(double, last10);
        QFETCH(double, last50);
        QFETCH(double, all);
        const HostStats stats = recorded(echoes);
        // sent and answered count every echo ever recorded, unlike the windowed loss figures.
        QCOMPARE(stats.sent(), quint64(echoes.size()));
        QCOMPARE(stats.answered(), quint64(echoes.size() - echoes.count(failed)));
        QCOMPARE(stats.lossPercent(HostStats::recentCount), last10);
        QCOMPARE(stats.lossPercent(HostStats::windowCount), last50);
        QCOMPARE(stats.lossPercentSinceAdded(), all);
    }

    // Over the 60 echoes, a count of zero or less gives 0 %. The newest four hold two failures,
    // giving 50 %. A count above the window is cut to the last 50, echoes 10 to 59, where only 58
    // and 59 failed: 2 in 50 is 4 %.
    void lossOverOtherCounts_data() {
        QTest::addColumn<int>("lastN");
        QTest::addColumn<double>("expected");
        // 60 echoes, the newest 2 and the oldest 10 failed.
        QTest::newRow("none asked") << 0 << 0.0;
        QTest::newRow("negative") << -5 << 0.0;
        QTest::newRow("newest only") << 1 << 100.0;
        QTest::newRow("newest four") << 4 << 50.0;
        QTest::newRow("beyond the window: the last 50") << 60 << 4.0;
    }

    void lossOverOtherCounts() {
        QFETCH(int, lastN);
        QFETCH(double, expected);
        const HostStats stats = recorded(failuresAt(60, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 58, 59}));
        QCOMPARE(stats.lossPercent(lastN), expected);
    }

    // last is the newest answered round trip, skipping failures: in "failures left out" it is 20
    // although the newest echo failed. A 0 ms answer counts as a real figure, giving a min of 0
    // and an average of 1.
    void roundTripFigures_data() {
        QTest::addColumn<QList<int>>("echoes");
        QTest::addColumn<double>("last");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("average");
        QTest::addColumn<double>("max");
        QTest::newRow("nothing sent") << QList<int>() << -1.0 << -1.0 << -1.0 << -1.0;
        QTest::newRow("only failures")
            << QList<int>{failed, failed} << -1.0 << -1.0 << -1.0 << -1.0;
        QTest::newRow("one") << QList<int>{31} << 31.0 << 31.0 << 31.0 << 31.0;
        QTest::newRow("under a millisecond") << QList<int>{0, 2} << 2.0 << 0.0 << 1.0 << 2.0;
        QTest::newRow("several") << QList<int>{30, 28, 45, 31} << 31.0 << 28.0 << 33.5 << 45.0;
        QTest::newRow("failures left out")
            << QList<int>{30, failed, 20, failed} << 20.0 << 20.0 << 25.0 << 30.0;
        // Only the last 50 answered count: the 1 ms and 900 ms echoes have left the window.
        QTest::newRow("window of 50 answered")
            << (QList<int>{1, 900} + repeated(50, 40)) << 40.0 << 40.0 << 40.0 << 40.0;
        // The window counts answers, not echoes. The 1 ms answer is one of the last 50 answers
        // despite the 100 failures after it, so min is 1 and avg is (1 + 49 × 40) / 50.
        QTest::newRow("failures do not push answers out")
            << (QList<int>{1} + repeated(49, 40) + repeated(100, failed)) << 40.0 << 1.0
            << (1.0 + 49 * 40.0) / 50 << 40.0;
    }

    void roundTripFigures() {
        QFETCH(QList<int>, echoes);
        QFETCH(double, last);
        QFETCH(double, min);
        QFETCH(double, average);
        QFETCH(double, max);
        const HostStats stats = recorded(echoes);
        QCOMPARE(orNone(stats.lastRoundTrip()), last);
        QCOMPARE(orNone(stats.minRoundTrip()), min);
        QCOMPARE(orNone(stats.averageRoundTrip()), average);
        QCOMPARE(orNone(stats.maxRoundTrip()), max);
    }

    // The expected values follow the nearest rank ceil(0.95 × n) of the sorted answers. For n = 20
    // that is the 19th, for 21 the 20th and for 50 the 48th, and for fewer than 20 answers it is
    // the largest.
    void percentile_data() {
        QTest::addColumn<QList<int>>("echoes");
        QTest::addColumn<double>("expected");
        QTest::newRow("none") << QList<int>() << -1.0;
        QTest::newRow("1") << QList<int>{40} << 40.0;
        QTest::newRow("2") << QList<int>{20, 10} << 20.0;
        QTest::newRow("3") << QList<int>{30, 10, 20} << 30.0;
        QTest::newRow("19: the largest") << ascending(1, 19) << 19.0;
        QTest::newRow("20: the 19th") << ascending(1, 20) << 19.0;
        QTest::newRow("20 in measured order") << (ascending(11, 20) + ascending(1, 10)) << 19.0;
        QTest::newRow("21: the 20th") << ascending(1, 21) << 20.0;
        QTest::newRow("50: the 48th") << ascending(1, 50) << 48.0;
        QTest::newRow("failures left out")
            << QList<int>{10, failed, 30, failed, failed, 20} << 30.0;
        // The 5000 ms answer has left the last 50 answers, so the figure is the 48th of 1 to 50.
        QTest::newRow("window of 50 answered") << (QList<int>{5000} + ascending(1, 50)) << 48.0;
        QTest::newRow("all equal") << repeated(20, 7) << 7.0;
    }

    void percentile() {
        QFETCH(QList<int>, echoes);
        QFETCH(double, expected);
        QCOMPARE(orNone(recorded(echoes).percentile95()), expected);
    }

    // Jitter is the mean absolute difference between consecutive answers in measured order, over
    // the last 50 answers. It needs at least two answers, so one answer gives no figure.
    void jitter_data() {
        QTest::addColumn<QList<int>>("echoes");
        QTest::addColumn<double>("expected");
        QTest::newRow("none") << QList<int>() << -1.0;
        QTest::newRow("one answer") << QList<int>{30} << -1.0;
        QTest::newRow("one answer among failures") << QList<int>{failed, 30, failed} << -1.0;
        QTest::newRow("two") << QList<int>{30, 40} << 10.0;
        QTest::newRow("falling counts too") << QList<int>{40, 30} << 10.0;
        QTest::newRow("steady") << repeated(5, 50) << 0.0;
        // The steps are 10, 5 and 10, so 25 over 3 steps.
        QTest::newRow("known") << QList<int>{10, 20, 15, 25} << 25.0 / 3;
        // Sorted it would be 10 10 30 30 with a mean step of 20/3; measured it jumps by 20.
        QTest::newRow("not sorted") << QList<int>{10, 30, 10, 30} << 20.0;
        // Failures are skipped, so the step runs from 10 straight to 30.
        QTest::newRow("across failures") << QList<int>{10, failed, failed, 30} << 20.0;
        // The 500 ms echo has left the last 50 answered.
        QTest::newRow("window of 50 answered") << (QList<int>{500} + repeated(50, 20)) << 0.0;
        // Each step is 2e9 and their total of 4e9 is beyond a 32-bit int, so this row checks that
        // the sum does not wrap.
        QTest::newRow("large values") << QList<int>{0, 2000000000, 0} << 2000000000.0;
    }

    void jitter() {
        QFETCH(QList<int>, echoes);
        QFETCH(double, expected);
        QCOMPARE(orNone(recorded(echoes).jitter()), expected);
    }

    // With the default rules a host goes down at its third straight failure and is reported once
    // per outage. The first answer after that reports it back.
    void changes_data() {
        // Each echo: A answered, F failed. Each change: '.' none, 'D' went down, 'U' came back.
        QTest::addColumn<QString>("echoes");
        QTest::addColumn<QString>("changes");
        QTest::newRow("answers") << "AAAA"
                                 << "....";
        QTest::newRow("two failures") << "AFFA"
                                      << "....";
        QTest::newRow("three failures") << "AFFF"
                                        << "...D";
        QTest::newRow("down from the start") << "FFF"
                                             << "..D";
        QTest::newRow("many failures, one notice") << "AFFFFFFF"
                                                   << "...D....";
        QTest::newRow("back once") << "FFFAAA"
                                   << "..DU..";
        QTest::newRow("down again") << "FFFAFFF"
                                    << "..DU..D";
        QTest::newRow("broken runs") << "FFAFFAFF"
                                     << "........";
        // The first failure is at index 1, so down is reported at index 3. Indices 4 to 1000
        // report nothing and the answer at 1001 reports back, 1002 changes in all.
        const QString longOutage = "A" + QString(1000, 'F') + "A";
        QString longChanges = "..." + QString("D") + QString(997, '.') + "U";
        QTest::newRow("long outage") << longOutage << longChanges;
    }

    void changes() {
        QFETCH(QString, echoes);
        QFETCH(QString, changes);
        HostStats stats;
        QString seen;
        for (qsizetype i = 0; i < echoes.size(); ++i) {
            const bool answered = echoes[i] == 'A';
            // Echoes are 1 s apart here, since only their order matters to the changes.
            switch (stats.record({start.addSecs(i), answered, answered ? 30u : 0u})) {
            case HostStats::Change::None:
                seen += '.';
                break;
            case HostStats::Change::WentDown:
                seen += 'D';
                break;
            case HostStats::Change::CameBack:
                seen += 'U';
                break;
            }
        }
        QCOMPARE(seen, changes);
        // For these rows the host is down exactly when the run ends in three failures. "FFFAFFF"
        // went down again after coming back.
        QCOMPARE(stats.isDown(), echoes.endsWith("FFF"));
    }

    // One answer, then failures at 6, 12, 18 and 24 s, then answers at 30 and 36 s. Each time
    // stamp is kept from the echo that caused its change.
    void changeTimes() {
        HostStats stats;
        QVERIFY(!stats.lastWentDown());
        QVERIFY(!stats.lastCameBack());
        stats.record({start, true, 30});
        for (int i = 1; i <= 4; ++i)
            stats.record({start.addSecs(6 * i), false, 0});
        // Down when the third failure came, not the first or the last.
        QCOMPARE(stats.lastWentDown(), start.addSecs(18));
        QVERIFY(!stats.lastCameBack());
        // The first answer after the outage, at 30 s, is the one that counts as back. The answer
        // at 36 s leaves both times as they were.
        stats.record({start.addSecs(30), true, 30});
        stats.record({start.addSecs(36), true, 30});
        QCOMPARE(stats.lastWentDown(), start.addSecs(18));
        QCOMPARE(stats.lastCameBack(), start.addSecs(30));
    }

    // Over the last 10 echoes, an average answer under 100 ms is Good, from 100 ms it is Slow and
    // from 200 ms it is VerySlow. The average is compared unrounded, so 99.5 stays Good. Any
    // failure among the last 10 makes the host Lossy, and three straight failures at the end make
    // it Down.
    void state_data() {
        QTest::addColumn<QList<int>>("echoes");
        QTest::addColumn<HostState>("expected");
        QTest::newRow("nothing sent") << QList<int>() << HostState::NotMeasured;
        QTest::newRow("99 ms") << repeated(10, 99) << HostState::Good;
        QTest::newRow("100 ms") << repeated(10, 100) << HostState::Slow;
        QTest::newRow("199 ms") << repeated(10, 199) << HostState::Slow;
        QTest::newRow("200 ms") << repeated(10, 200) << HostState::VerySlow;
        QTest::newRow("one echo, 99 ms") << QList<int>{99} << HostState::Good;
        QTest::newRow("one echo, 200 ms") << QList<int>{200} << HostState::VerySlow;
        QTest::newRow("average 99.5") << QList<int>{50, 149} << HostState::Good;
        QTest::newRow("average 100") << QList<int>{50, 150} << HostState::Slow;
        QTest::newRow("average 199.5") << QList<int>{199, 200} << HostState::Slow;
        // Only the last 10 decide: slow echoes before them do not count.
        QTest::newRow("slow long ago") << (repeated(40, 500) + repeated(10, 30)) << HostState::Good;
        QTest::newRow("slow just now")
            << (repeated(40, 30) + repeated(10, 500)) << HostState::VerySlow;
        QTest::newRow("loss in the last 10") << failuresAt(20, {10}) << HostState::Lossy;
        // Position 9 of 20 is the 11th newest echo, just outside the last 10, so the host is Good.
        QTest::newRow("loss 11 echoes ago") << failuresAt(20, {9}) << HostState::Good;
        QTest::newRow("two failures at the end") << failuresAt(20, {18, 19}) << HostState::Lossy;
        QTest::newRow("three failures at the end")
            << failuresAt(20, {17, 18, 19}) << HostState::Down;
        QTest::newRow("never answered") << repeated(3, failed) << HostState::Down;
        QTest::newRow("one failure only") << QList<int>{failed} << HostState::Lossy;
        // After three failures one answer makes the host no longer Down. The failures are still
        // among the last 10, so it is Lossy, and ten answers later it is Good again.
        QTest::newRow("back, still lossy")
            << (repeated(3, failed) + QList<int>{30}) << HostState::Lossy;
        QTest::newRow("back and steady")
            << (repeated(3, failed) + repeated(10, 30)) << HostState::Good;
    }

    void state() {
        QFETCH(QList<int>, echoes);
        QFETCH(HostState, expected);
        QCOMPARE(recorded(echoes).state(), expected);
    }

    // Other rules, recorded under and judged by: the thresholds, down-after and the loss window
    // move the state; the default rules are the described ones.
    void stateUnderOtherRules_data() {
        QTest::addColumn<QList<int>>("echoes");
        QTest::addColumn<StateRules>("rules");
        QTest::addColumn<HostState>("expected");
        // Going by the row names, the StateRules fields run: slow threshold, very-slow threshold,
        // down-after, loss window. Fields left out keep their defaults.
        QTest::newRow("default rules") << repeated(10, 150) << StateRules() << HostState::Slow;
        QTest::newRow("slow from 151")
            << repeated(10, 150) << StateRules{151, 300} << HostState::Good;
        QTest::newRow("very slow from 150")
            << repeated(10, 150) << StateRules{20, 150} << HostState::VerySlow;
        QTest::newRow("down after 1")
            << failuresAt(20, {19}) << StateRules{100, 200, 1} << HostState::Down;
        QTest::newRow("down after 5, four failed")
            << failuresAt(20, {16, 17, 18, 19}) << StateRules{100, 200, 5} << HostState::Lossy;
        QTest::newRow("down after 5, five failed")
            << failuresAt(20, {15, 16, 17, 18, 19}) << StateRules{100, 200, 5} << HostState::Down;
        // 99 straight failures fall short of a down-after of 100, so the host is only Lossy.
        QTest::newRow("down after 100, never answered")
            << repeated(99, failed) << StateRules{100, 200, 100} << HostState::Lossy;
        QTest::newRow("loss window 1, loss before it")
            << failuresAt(20, {18}) << StateRules{100, 200, 3, 1} << HostState::Good;
        QTest::newRow("loss window 1, loss in it")
            << failuresAt(20, {19}) << StateRules{100, 200, 3, 1} << HostState::Lossy;
        QTest::newRow("loss window 50, loss 40 echoes ago")
            << failuresAt(50, {9}) << StateRules{100, 200, 3, 50} << HostState::Lossy;
        // A short window with a failure just before it: the average is of the answers.
        QTest::newRow("loss window 2, slow answers")
            << (repeated(10, 150) + QList<int>{failed, 150, 150}) << StateRules{100, 200, 3, 2}
            << HostState::Slow;
    }

    void stateUnderOtherRules() {
        QFETCH(QList<int>, echoes);
        QFETCH(StateRules, rules);
        QFETCH(HostState, expected);
        // The rules go on the table, which applies them when recording changes. state() is then
        // given them explicitly, so both use the same rules.
        HostStatsTable table;
        table.setRules(rules);
        for (qsizetype i = 0; i < echoes.size(); ++i) {
            const bool answered = echoes[i] != failed;
            table.record("10.0.0.1",
                         {start.addSecs(6 * i), answered, answered ? quint32(echoes[i]) : 0u});
        }
        QCOMPARE(table.find("10.0.0.1")->state(table.rules()), expected);
    }

    // Down-after lowered while a host keeps failing: the next failure takes it down, once;
    // raised while it is down, it stays down until it answers.
    void downAfterChangedMeanwhile() {
        // Four failures under a down-after of 10 report nothing. Lowered to 2, the fifth failure
        // reports WentDown and the sixth nothing. Raised to 20 with the run at seven, the host
        // stays Down and the next answer reports CameBack.
        HostStatsTable table;
        using C = HostStats::Change;
        QList<C> changes;
        const auto echo = [&](int i, bool answered) {
            changes << table.record("10.0.0.1", {start.addSecs(6 * i), answered, 30});
        };
        table.setRules({100, 200, 10});
        for (int i = 0; i < 4; ++i)
            echo(i, false);
        table.setRules({100, 200, 2});
        echo(4, false);
        echo(5, false);
        table.setRules({100, 200, 20});
        echo(6, false);
        QCOMPARE(table.find("10.0.0.1")->state(table.rules()), HostState::Down);
        echo(7, true);
        QCOMPARE(changes, (QList<C>{C::None, C::None, C::None, C::None, C::WentDown, C::None,
                                    C::None, C::CameBack}));
    }

    // The tool tip's first loss figure is over the loss window.
    void summaryNamesTheLossWindow() {
        // 30 echoes with one failure at position 25. It is in the last 10 (10 %) but not in the
        // last 4 (0 %), and over the 30 sent it is 3.3 %.
        const HostStats stats = recorded(failuresAt(30, {25}));
        QVERIFY(stats.summary(QLocale::c()).contains("Loss  last 10: 10 %  last 50: 3.3 %"));
        QVERIFY(stats.summary(QLocale::c(), StateRules{100, 200, 3, 4})
                    .contains("Loss  last 4: 0 %  last 50: 3.3 %"));
    }

    // Listed oldest first. The history keeps echoes no more than 600 s before `now`, 600 included
    // and 601 not, in the order they came.
    void history_data() {
        // Echoes at these offsets (s) before `now`; which of them the history keeps.
        QTest::addColumn<QList<int>>("secondsAgo");
        QTest::addColumn<QList<int>>("kept");
        QTest::newRow("none") << QList<int>() << QList<int>();
        QTest::newRow("all recent") << QList<int>{300, 60, 0} << QList<int>{300, 60, 0};
        QTest::newRow("edge kept") << QList<int>{601, 600, 599} << QList<int>{600, 599};
        QTest::newRow("all old") << QList<int>{3600, 1200, 601} << QList<int>();
        QTest::newRow("an hour of passes") << QList<int>{3600, 1800, 540, 6} << QList<int>{540, 6};
    }

    void history() {
        QFETCH(QList<int>, secondsAgo);
        QFETCH(QList<int>, kept);
        const QDateTime now = start.addSecs(3600);
        HostStats stats;
        for (int ago : secondsAgo) {
            // Answered varies by offset and round trips are offset + 1, so each kept sample can be
            // matched to its echo.
            const bool answered = ago % 4 != 0; // a mix, to see the fields come back
            stats.record({now.addSecs(-ago), answered, answered ? quint32(ago + 1) : 0u});
        }
        const QList<EchoSample> samples = stats.history(now);
        QCOMPARE(samples.size(), kept.size());
        for (qsizetype i = 0; i < kept.size(); ++i) {
            QCOMPARE(samples[i].when, now.addSecs(-kept[i]));
            QCOMPARE(samples[i].answered, kept[i] % 4 != 0);
            QCOMPARE(samples[i].roundTripMs, samples[i].answered ? quint32(kept[i] + 1) : 0u);
        }
    }

    // Hammered, 10,000 echoes 1 ms apart span about 10 s, so all fall inside ten minutes and the
    // capacity alone limits the history. At 6 s apart, 600 / 6 + 1 = 101 echoes fall inside ten
    // minutes with both ends included.
    void memoryBound_data() {
        QTest::addColumn<int>("periodMs");
        QTest::addColumn<int>("expectedHistory");
        // Hammered: 10,000 echoes inside ten minutes; only the newest historyCapacity stay.
        QTest::newRow("hammered") << 1 << HostStats::historyCapacity;
        // A day and more of passes: ten minutes' worth, both ends included.
        QTest::newRow("every 6 s") << 6000 << 101;
    }

    void memoryBound() {
        QFETCH(int, periodMs);
        QFETCH(int, expectedHistory);
        // Whatever is recorded, the rings stay within their caps.
        static_assert(sizeof(HostStats) < 20 * 1024);
        constexpr int echoes = 10000;
        HostStats stats;
        QDateTime when = start;
        for (int i = 0; i < echoes; ++i) {
            // Every tenth echo fails, 1,000 in all. A period of 10 divides 50 evenly, so the last
            // 50 hold exactly five failures, 10 %.
            const bool answered = i % 10 != 0;
            stats.record({when, answered, quint32(20 + i % 7)});
            // `when` is not advanced past the last echo, so history(when) ends exactly on it.
            if (i + 1 < echoes)
                when = when.addMSecs(periodMs);
        }
        QCOMPARE(stats.sent(), quint64(echoes));
        QCOMPARE(stats.answered(), quint64(echoes - echoes / 10));
        QCOMPARE(stats.history(when).size(), qsizetype(expectedHistory));
        QCOMPARE(stats.history(when).last().when, when);
        QCOMPARE(stats.lossPercent(HostStats::windowCount), 10.0);
        QCOMPARE(stats.lossPercentSinceAdded(), 10.0);
    }

    // `maxRoom` is in the same units as historyCapacity, which the burst rows use for both
    // columns.
    void historyRoomFollowsTheEchoes_data() {
        // A burst of echoes 1 ms apart, then passes 6 s apart; what the ten minutes up to the
        // last echo hold, and the most room the history may take for them.
        QTest::addColumn<int>("burst");
        QTest::addColumn<int>("passes");
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("maxRoom");
        QTest::newRow("nothing") << 0 << 0 << 0 << 0;
        QTest::newRow("a few passes") << 0 << 5 << 5 << 16;
        QTest::newRow("ten minutes of passes") << 0 << 101 << 101 << 117;
        QTest::newRow("a day of passes") << 0 << 14400 << 101 << 117;
        // Its time axis moves on 2^31 ms (24.8 days) after the first echo; the 357,915th pass
        // comes just after that.
        QTest::newRow("25 days of passes") << 0 << 357950 << 101 << 117;
        QTest::newRow("a burst") << 5000 << 0 << HostStats::historyCapacity
                                 << HostStats::historyCapacity;
        QTest::newRow("a burst, then ten minutes of passes") << 5000 << 101 << 101 << 117;
    }

    void historyRoomFollowsTheEchoes() {
        QFETCH(int, burst);
        QFETCH(int, passes);
        QFETCH(int, kept);
        QFETCH(int, maxRoom);
        // The history is not part of the record: a host costs what its echoes need.
        QVERIFY2(sizeof(HostStats) <= 512, qPrintable(QString::number(sizeof(HostStats))));
        HostStats stats;
        QCOMPARE(stats.historyRoom(), std::size_t(0));
        qint64 ms = start.toMSecsSinceEpoch();
        for (int i = 0; i < burst; ++i, ms += 1)
            stats.record({QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), i % 3 != 0, quint32(i)});
        for (int i = 0; i < passes; ++i, ms += 6000)
            stats.record({QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), i % 3 != 0, quint32(i)});
        QVERIFY2(stats.historyRoom() <= std::size_t(maxRoom),
                 qPrintable(QString::number(stats.historyRoom())));
        // Both loops step `ms` once past their last echo, so the last echo's time is one step
        // back.
        const qint64 lastMs = ms - (passes > 0 ? 6000 : 1);
        const QList<EchoSample> history =
            stats.history(QDateTime::fromMSecsSinceEpoch(lastMs, Qt::UTC));
        QCOMPARE(history.size(), qsizetype(kept));
        if (kept == 0)
            return;
        // Times to the millisecond and the fields come back as recorded, newest last.
        const int step = passes > 0 ? 6000 : 1;
        const int lastIndex = (passes > 0 ? passes : burst) - 1;
        for (int i = 0; i < kept; ++i) {
            // The history is newest last, so walking it from the end matches echo indices counting
            // down from lastIndex.
            const EchoSample &sample = history[kept - 1 - i];
            const int index = lastIndex - i;
            QCOMPARE(sample.when.toMSecsSinceEpoch(), lastMs - qint64(i) * step);
            QCOMPARE(sample.answered, index % 3 != 0);
            QCOMPARE(sample.roundTripMs, sample.answered ? quint32(index) : 0u);
        }
    }

    void historyAcrossClockChanges_data() {
        // Echoes at these times (s after `start`, in the order they came); the history of the
        // ten minutes up to the last of them.
        QTest::addColumn<QList<qint64>>("seconds");
        QTest::addColumn<QList<qint64>>("kept");
        constexpr qint64 day = 24 * 3600;
        // After the clock went back an hour, the echoes stamped up to an hour later than now stay
        // and are listed in arrival order, not sorted by time. After it went forward, echoes more
        // than ten minutes older drop out.
        QTest::newRow("back an hour")
            << QList<qint64>{0, 6, -3600, -3594} << QList<qint64>{0, 6, -3600, -3594};
        QTest::newRow("forward an hour")
            << QList<qint64>{0, 6, 3600, 3606} << QList<qint64>{3600, 3606};
        QTest::newRow("forward a month")
            << QList<qint64>{0, 6, 30 * day, 30 * day + 6} << QList<qint64>{30 * day, 30 * day + 6};
        // Echoes a month ahead of the clock lie outside every history the window can draw.
        QTest::newRow("back a month") << QList<qint64>{0, 6, -30 * day, -30 * day + 6}
                                      << QList<qint64>{-30 * day, -30 * day + 6};
    }

    void historyAcrossClockChanges() {
        QFETCH(QList<qint64>, seconds);
        QFETCH(QList<qint64>, kept);
        HostStats stats;
        for (const qint64 s : seconds)
            stats.record({start.addSecs(s), true, quint32(s & 0xffff)});
        const QList<EchoSample> history = stats.history(start.addSecs(seconds.last()));
        QList<qint64> seen;
        for (const EchoSample &sample : history) {
            seen << start.secsTo(sample.when);
            QCOMPARE(sample.roundTripMs, quint32(seen.last() & 0xffff));
        }
        QCOMPARE(seen, kept);
    }

    // In "steady" the average is 134 / 4 = 33.5. The steps 2, 17 and 14 give a jitter of 33 / 3 =
    // 11.0. With four answers p95 is the largest, 45.
    void summary_data() {
        QTest::addColumn<QList<int>>("echoes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("never measured") << QList<int>() << "Not measured yet";
        QTest::newRow("steady") << QList<int>{30, 28, 45, 31}
                                << "Sent 4, answered 4\n"
                                   "Loss  last 10: 0 %  last 50: 0 %  all: 0 %\n"
                                   "RTT   last 31  min 28  avg 33.5  max 45  p95 45 ms\n"
                                   "Jitter 11.0 ms";
        // A single answer has no step to measure, so the jitter line is left out entirely.
        QTest::newRow("one answer: no jitter") << QList<int>{7}
                                               << "Sent 1, answered 1\n"
                                                  "Loss  last 10: 0 %  last 50: 0 %  all: 0 %\n"
                                                  "RTT   last 7  min 7  avg 7.0  max 7  p95 7 ms";
        // Without any answer, the round-trip line reads "no answer yet" and there is no jitter
        // line.
        QTest::newRow("no answer") << QList<int>{failed, failed}
                                   << "Sent 2, answered 0\n"
                                      "Loss  last 10: 100 %  last 50: 100 %  all: 100 %\n"
                                      "RTT   no answer yet";
        // Echoes are 6 s apart from 12:00:00 UTC: down at the third failure, back at the
        // answer; shown in local time, 17:30 on.
        QTest::newRow("down") << QList<int>{30, failed, failed, failed}
                              << "Sent 4, answered 1\n"
                                 "Loss  last 10: 75 %  last 50: 75 %  all: 75 %\n"
                                 "RTT   last 30  min 30  avg 30.0  max 30  p95 30 ms\n"
                                 "Down since 17:30:18";
        // 3 failures in 8 is 37.5 %. Jitter covers only the five 30 ms answers, so 0.0. Down came
        // at the third failure (18 s) and back with the answer at 24 s.
        QTest::newRow("back") << (QList<int>{30, failed, failed, failed} + repeated(4, 30))
                              << "Sent 8, answered 5\n"
                                 "Loss  last 10: 37.5 %  last 50: 37.5 %  all: 37.5 %\n"
                                 "RTT   last 30  min 30  avg 30.0  max 30  p95 30 ms\n"
                                 "Jitter 0.0 ms\n"
                                 "Last down 17:30:18, back 17:30:24";
    }

    void summary() {
        QFETCH(QList<int>, echoes);
        QFETCH(QString, expected);
        QCOMPARE(recorded(echoes).summary(QLocale::c()), expected);
    }

    // The same instant given as UTC, as local time or with a -3 h offset must print the same local
    // wall-clock time. 20:00:18 UTC plus 5:30 rolls past midnight to 01:30:18.
    void summaryTimesAreLocal_data() {
        QTest::addColumn<QDateTime>("first");
        QTest::addColumn<QString>("expected");
        // The same instant, however the clock reading came: the tool tip shows the wall clock.
        QTest::newRow("recorded in UTC") << start << "Down since 17:30:18";
        QTest::newRow("recorded in local time") << start.toLocalTime() << "Down since 17:30:18";
        QTest::newRow("recorded with an offset")
            << start.toTimeZone(QTimeZone(-3 * 3600)) << "Down since 17:30:18";
        QTest::newRow("past local midnight")
            << QDateTime(QDate(2024, 3, 1), QTime(20, 0, 0), Qt::UTC) << "Down since 01:30:18";
    }

    void summaryTimesAreLocal() {
        QFETCH(QDateTime, first);
        QFETCH(QString, expected);
        // Only the last line, the time, is compared, so the default locale used by summary() does
        // not matter here.
        const QString summary = recorded(QList<int>{30, failed, failed, failed}, first).summary();
        QCOMPARE(summary.split('\n').last(), expected);
    }

    void summaryFollowsTheLocale() {
        const HostStats stats = recorded(QList<int>{30, 28, 45, 31});
        const QString german = stats.summary(QLocale(QLocale::German, QLocale::Germany));
        // Decimals follow the given locale: German writes 33.5 as "33,5".
        QVERIFY2(german.contains("avg 33,5"), qPrintable(german));
    }

    // Records are keyed by the exact address text, and find returns a pointer to the stored
    // record, or null when there is none.
    void tableSharesOneRecordPerAddress() {
        HostStatsTable table;
        QCOMPARE(table.size(), qsizetype(0));
        QVERIFY(!table.find("10.0.0.1"));
        // The address is listed twice: both rows' echoes land in one record.
        table.record("10.0.0.1", {start, true, 30});
        table.record("10.0.0.2", {start, false, 0});
        table.record("10.0.0.1", {start.addSecs(1), false, 0});
        QCOMPARE(table.size(), qsizetype(2));
        const HostStats *first = table.find("10.0.0.1");
        QVERIFY(first);
        QCOMPARE(first->sent(), quint64(2));
        QCOMPARE(first->answered(), quint64(1));
        QCOMPARE(table.find("10.0.0.2")->sent(), quint64(1));
        QVERIFY(!table.find("10.0.0.01")); // the exact text only
        // Records stay where they are while others are added.
        for (int i = 0; i < 200; ++i)
            table.record(QStringLiteral("10.1.0.%1").arg(i), {start, true, 1});
        // Comparing pointers checks that 200 inserts did not move the existing record.
        QCOMPARE(table.find("10.0.0.1"), first);
    }

    // Each address keeps its own run of failures. "a" goes down at its third failure, while "b"'s
    // single failure at i = 2 reports nothing.
    void tableReportsEachHostsChanges() {
        HostStatsTable table;
        QList<HostStats::Change> a, b;
        for (int i = 0; i < 4; ++i) {
            a << table.record("a", {start.addSecs(i), false, 0});
            b << table.record("b", {start.addSecs(i), i != 2, 30});
        }
        using C = HostStats::Change;
        QCOMPARE(a, (QList<C>{C::None, C::None, C::WentDown, C::None}));
        QCOMPARE(b, (QList<C>{C::None, C::None, C::None, C::None}));
        QCOMPARE(table.record("a", {start.addSecs(5), true, 30}), C::CameBack);
    }

    void tableForgetsAndClears() {
        HostStatsTable table;
        table.record("10.0.0.1", {start, true, 30});
        table.record("10.0.0.2", {start, true, 30});
        // Forgetting an address that is absent leaves the table as it was.
        table.forget("10.0.0.3"); // not there: nothing happens
        QCOMPARE(table.size(), qsizetype(2));
        table.forget("10.0.0.1");
        QCOMPARE(table.size(), qsizetype(1));
        QVERIFY(!table.find("10.0.0.1"));
        QVERIFY(table.find("10.0.0.2"));
        // Listed again later, it starts afresh.
        table.record("10.0.0.1", {start, false, 0});
        // The forgotten record is not revived: one new echo gives sent 1 and answered 0.
        QCOMPARE(table.find("10.0.0.1")->sent(), quint64(1));
        QCOMPARE(table.find("10.0.0.1")->answered(), quint64(0));
        table.clear();
        QCOMPARE(table.size(), qsizetype(0));
        QVERIFY(!table.find("10.0.0.2"));
    }

private:
    // Held in an optional so the zone is installed in initTestCase and removed in cleanupTestCase
    // rather than when the test object is constructed.
    std::optional<ScopedTimeZone> m_zone;
};

QTEST_GUILESS_MAIN(TestHostStats)
#include "tst_hoststats.moc"
