// The path model from made-up probe sequences, round by round as the prober reports them: which
// hops it shows and who answers them, their figures, loss that is not loss, and how the path
// ends. No packet is sent.

#include "hosts/hoststats.h"
#include "hosts/pathmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr qint64 startMs = 1'700'000'000'000;
constexpr int rounds = 60;

// One hop of a made-up path. Its probe of round r is lost when lossPeriod > 0 and
// r % lossPeriod == lossPhase; otherwise the responders answer in turn.
struct HopPlan {
    QStringList responders; // none: a router that never answers
    int lossPeriod = 0;
    int lossPhase = 0;
    PathProbe::Outcome outcome = PathProbe::Outcome::TimeExceeded;
    quint8 icmpType = 11;
    quint8 icmpCode = 0;
};

struct PathSpec {
    QString destination;
    QList<HopPlan> hops;
    // Probes past the last hop that the end answers as well (the prober's probes in flight
    // when the round ended), and in rounds where the end's own probe was lost.
    int pastEnd = 0;
};

PathProbe probe(const QString &destination, quint32 round, int hop, PathProbe::Outcome outcome,
                const QString &responder, qint64 roundTripNs, quint8 type = 11, quint8 code = 0) {
    PathProbe p;
    p.destination = destination;
    p.round = round;
    p.hop = hop;
    p.outcome = outcome;
    p.responder = responder;
    p.roundTripNs = roundTripNs;
    p.icmpType = type;
    p.icmpCode = code;
    p.sentMsecsSinceEpoch = startMs + qint64(round) * 1000 + hop * 20;
    return p;
}

// Round trips grow with the hop, and wobble a little from round to round.
qint64 roundTripNs(int hop, quint32 round) {
    return hop * 1'000'000 + 210'000 + qint64(round % 4) * 100'000;
}

void feed(PathModel &model, const PathSpec &path) {
    for (quint32 round = 1; round <= rounds; ++round) {
        int lastHop = 0;
        for (int i = 0; i < path.hops.size(); ++i) {
            const HopPlan &plan = path.hops[i];
            const int hop = i + 1;
            const bool lost =
                plan.responders.isEmpty() ||
                (plan.lossPeriod > 0 && int(round) % plan.lossPeriod == plan.lossPhase);
            const bool last = i == path.hops.size() - 1;
            if (lost) {
                model.addProbe(
                    probe(path.destination, round, hop, PathProbe::Outcome::Lost, {}, -1));
            } else {
                const QString responder = plan.responders[int(round) % plan.responders.size()];
                model.addProbe(probe(path.destination, round, hop, plan.outcome, responder,
                                     roundTripNs(hop, round), plan.icmpType, plan.icmpCode));
                lastHop = plan.responders.isEmpty() ? lastHop : hop;
            }
            if (last && plan.outcome != PathProbe::Outcome::TimeExceeded) {
                for (int past = 1; past <= path.pastEnd; ++past)
                    model.addProbe(probe(path.destination, round, hop + past, plan.outcome,
                                         plan.responders.value(0), roundTripNs(hop, round),
                                         plan.icmpType, plan.icmpCode));
            }
        }
        model.endRound(round, lastHop);
    }
}

// The table as shown: "hop host" per line, children indented under their hop.
QStringList shownRows(const PathModel &model) {
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex hop = model.index(row, 0);
        rows << model.index(row, PathModel::HopColumn).data().toString() + QLatin1Char(' ') +
                    model.index(row, PathModel::HostColumn).data().toString();
        for (int child = 0; child < model.rowCount(hop); ++child)
            rows << QStringLiteral("  ") +
                        model.index(child, PathModel::HostColumn, hop).data().toString();
    }
    return rows;
}

QStringList column(const PathModel &model, PathModel::Column column) {
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, column).data().toString();
    return texts;
}

QList<int> hopsWith(const PathModel &model, int role) {
    QList<int> hops;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row, 0).data(role).toBool())
            hops << row + 1;
    }
    return hops;
}

} // namespace

Q_DECLARE_METATYPE(PathSpec)

class TestPathModel : public QObject {
    Q_OBJECT

private slots:
    void paths_data();
    void paths();
    void figuresInMillisecondsWithOneDecimal();
    void jitterIsTheRowsJitter();
    void endLineWaitsForSilentRounds();
    void stripKeepsTwoMinutesOnOneScale();
    void exportsTextAndCsv();
    void probesForAnotherDestinationAreIgnored();
};

void TestPathModel::paths_data() {
    QTest::addColumn<PathSpec>("path");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("loss");
    QTest::addColumn<QList<int>>("limited");
    QTest::addColumn<QList<int>>("silent");
    QTest::addColumn<QString>("end");

    using O = PathProbe::Outcome;
    const QString dest = QStringLiteral("198.18.20.2");
    QTest::newRow("clean chain")
        << PathSpec{dest, {{{"198.18.11.1"}}, {{"198.18.12.1"}}, {{dest}, 0, 0, O::Reached, 0}}, 2}
        << QStringList{"1 198.18.11.1", "2 198.18.12.1", "3 " + dest}
        << QStringList{"0.0", "0.0", "0.0"} << QList<int>() << QList<int>() << "Reached";
    // One probe in ten lost on the link before hop 2: every hop from there on loses the same
    // probes, the end's lost probes answered one TTL further on, which is no hop of its own.
    QTest::newRow("lossy link carried to the end")
        << PathSpec{dest,
                    {{{"198.18.11.1"}},
                     {{"198.18.12.1"}, 10, 3},
                     {{"198.18.13.1"}, 10, 3},
                     {{dest}, 10, 3, O::Reached, 0}},
                    3}
        << QStringList{"1 198.18.11.1", "2 198.18.12.1", "3 198.18.13.1", "4 " + dest}
        << QStringList{"0.0", "10.0", "10.0", "10.0"} << QList<int>() << QList<int>() << "Reached";
    // The destination's first probe is lost and the next TTL's answer names it at hop 4: the
    // next round finds it at hop 3, and hop 4 goes.
    QTest::newRow("destination first heard one hop further")
        << PathSpec{dest, {{{"198.18.11.1"}}, {{"198.18.12.1"}}, {{dest}, 10, 1, O::Reached, 0}}, 1}
        << QStringList{"1 198.18.11.1", "2 198.18.12.1", "3 " + dest}
        << QStringList{"0.0", "0.0", "10.0"} << QList<int>() << QList<int>() << "Reached";
    // Hop 2 answers one probe in two, and everything past it arrives.
    QTest::newRow("rate-limited middle hop")
        << PathSpec{dest,
                    {{{"198.18.11.1"}}, {{"198.18.12.1"}, 2, 0}, {{dest}, 0, 0, O::Reached, 0}},
                    0}
        << QStringList{"1 198.18.11.1", "2 198.18.12.1", "3 " + dest}
        << QStringList{"0.0", "50.0", "0.0"} << QList<int>{2} << QList<int>() << "Reached";
    QTest::newRow("silent hop, path goes on")
        << PathSpec{dest,
                    {{{"198.18.11.1"}}, {}, {{"198.18.13.1"}}, {{dest}, 0, 0, O::Reached, 0}},
                    0}
        << QStringList{"1 198.18.11.1", "2 ???", "3 198.18.13.1", "4 " + dest}
        << QStringList{"0.0", "100.0", "0.0", "0.0"} << QList<int>() << QList<int>{2} << "Reached";
    // The router past hop 1 has no route: it says so for every TTL from its own on.
    QTest::newRow("unreachable end, no repeated hop")
        << PathSpec{"198.18.9.9",
                    {{{"198.18.11.1"}}, {{"198.18.12.1"}, 0, 0, O::Unreachable, 3, 1}},
                    4}
        << QStringList{"1 198.18.11.1", "2 198.18.12.1"} << QStringList{"0.0", "0.0"}
        << QList<int>() << QList<int>() << "Unreachable from 198.18.12.1 (host unreachable)";
    QTest::newRow("two responders")
        << PathSpec{dest,
                    {{{"198.18.11.1"}},
                     {{"198.18.12.1", "198.18.12.2"}},
                     {{dest}, 0, 0, O::Reached, 0}},
                    0}
        << QStringList{"1 198.18.11.1", "2 198.18.12.2", "  198.18.12.1", "3 " + dest}
        << QStringList{"0.0", "0.0", "0.0"} << QList<int>() << QList<int>() << "Reached";
    QTest::newRow("IPv6, reached")
        << PathSpec{"fd5a:20::2",
                    {{{"fd5a:11::1"}},
                     {{"fd5a:12::1"}, 2, 1},
                     {{"fd5a:20::2"}, 0, 0, O::Reached, 129}},
                    2}
        << QStringList{"1 fd5a:11::1", "2 fd5a:12::1", "3 fd5a:20::2"}
        << QStringList{"0.0", "50.0", "0.0"} << QList<int>{2} << QList<int>() << "Reached";
    QTest::newRow("IPv6, no route")
        << PathSpec{"fd5a:9::9", {{{"fd5a:11::1"}, 0, 0, O::Unreachable, 1, 0}}, 3}
        << QStringList{"1 fd5a:11::1"} << QStringList{"0.0"} << QList<int>() << QList<int>()
        << "Unreachable from fd5a:11::1 (no route)";
    // Past the last router nothing answers: the table stops at it.
    QTest::newRow("no answer beyond a hop")
        << PathSpec{dest, {{{"198.18.11.1"}}, {{"198.18.12.1"}}, {}, {}}, 0}
        << QStringList{"1 198.18.11.1", "2 198.18.12.1"} << QStringList{"0.0", "0.0"}
        << QList<int>() << QList<int>() << "No answer beyond hop 2";
}

void TestPathModel::paths() {
    QFETCH(PathSpec, path);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, loss);
    QFETCH(QList<int>, limited);
    QFETCH(QList<int>, silent);
    QFETCH(QString, end);

    PathModel model(path.destination);
    // Every row inserted and changed as the item views expect.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    feed(model, path);

    QCOMPARE(shownRows(model), rows);
    QCOMPARE(column(model, PathModel::LossColumn), loss);
    QCOMPARE(column(model, PathModel::SentColumn),
             QStringList(loss.size(), QString::number(rounds)));
    QCOMPARE(hopsWith(model, PathModel::LimitsRepliesRole), limited);
    QCOMPARE(hopsWith(model, PathModel::SilentRole), silent);
    for (int hop : limited)
        QCOMPARE(model.index(hop - 1, PathModel::LossColumn).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("this router limits its replies; traffic through it is not lost"));
    QCOMPARE(model.end().text(), end);
}

// Times in ms with one decimal from nanoseconds: hops a fraction of a millisecond apart are
// told apart.
void TestPathModel::figuresInMillisecondsWithOneDecimal() {
    const QString dest = QStringLiteral("198.18.0.10");
    PathModel model(dest);
    const QList<qint64> trips = {420'000, 260'000, 1'380'000, -1, 740'000};
    for (qsizetype i = 0; i < trips.size(); ++i) {
        const bool lost = trips[i] < 0;
        model.addProbe(probe(dest, quint32(i + 1), 1,
                             lost ? PathProbe::Outcome::Lost : PathProbe::Outcome::Reached,
                             lost ? QString() : dest, trips[i], 0));
    }
    const QLocale c = QLocale::c();
    const auto cell = [&](PathModel::Column column) { return model.text(1, 0, column, c); };
    QCOMPARE(cell(PathModel::SentColumn), QStringLiteral("5"));
    QCOMPARE(cell(PathModel::LossColumn), QStringLiteral("20.0"));
    QCOMPARE(cell(PathModel::LastColumn), QStringLiteral("0.7"));
    QCOMPARE(cell(PathModel::AverageColumn), QStringLiteral("0.7")); // 0.7 ms
    QCOMPARE(cell(PathModel::BestColumn), QStringLiteral("0.3"));
    QCOMPARE(cell(PathModel::WorstColumn), QStringLiteral("1.4"));
    // |260-420| + |1380-260| + |740-1380| = 1920 µs over 3 differences: 0.64 ms
    QCOMPARE(cell(PathModel::JitterColumn), QStringLiteral("0.6"));
    QCOMPARE(*model.hopFigures(1).jitterNs(), 640'000.0);
}

// One jitter for rows and hops: the same answers in whole ms give the same figure.
void TestPathModel::jitterIsTheRowsJitter() {
    const QList<quint32> ms = {31, 29, 45, 30, 30, 52, 28};
    HostStats row;
    PathFigures hop;
    QDateTime when = QDateTime::fromMSecsSinceEpoch(startMs, Qt::UTC);
    for (quint32 value : ms) {
        row.record({when, true, value});
        hop.recordAnswer(qint64(value) * 1'000'000);
        when = when.addSecs(1);
    }
    QCOMPARE(*hop.jitterNs() / 1e6, *row.jitter());
    QCOMPARE(*hop.averageNs() / 1e6, *row.averageRoundTrip());
    QCOMPARE(*hop.bestNs() / 1'000'000, qint64(*row.minRoundTrip()));
    QCOMPARE(*hop.worstNs() / 1'000'000, qint64(*row.maxRoundTrip()));
}

// One lost answer at the end leaves "Reached"; silentRoundsForNoAnswer rounds in a row do not.
void TestPathModel::endLineWaitsForSilentRounds() {
    const QString dest = QStringLiteral("198.18.20.2");
    PathModel model(dest);
    QSignalSpy changed(&model, &PathModel::endChanged);
    QCOMPARE(model.end().text(), QStringLiteral("Probing..."));
    quint32 round = 0;
    const auto answeredRound = [&](bool reached) {
        ++round;
        model.addProbe(probe(dest, round, 1, PathProbe::Outcome::TimeExceeded,
                             QStringLiteral("198.18.11.1"), 1'000'000));
        model.addProbe(reached ? probe(dest, round, 2, PathProbe::Outcome::Reached, dest, 2'000'000)
                               : probe(dest, round, 2, PathProbe::Outcome::Lost, {}, -1));
        model.endRound(round, reached ? 2 : 1);
    };
    answeredRound(true);
    QCOMPARE(model.end().text(), QStringLiteral("Reached"));
    QCOMPARE(changed.size(), 1);
    for (int i = 1; i < PathModel::silentRoundsForNoAnswer; ++i)
        answeredRound(false);
    QCOMPARE(model.end().text(), QStringLiteral("Reached"));
    QCOMPARE(changed.size(), 1);
    answeredRound(false);
    QCOMPARE(model.end().text(), QStringLiteral("No answer beyond hop 1"));
    QCOMPARE(model.rowCount(), 2); // the destination's hop stays, with its loss
    answeredRound(true);
    QCOMPARE(model.end().text(), QStringLiteral("Reached"));
    QCOMPARE(changed.size(), 3);
}

void TestPathModel::stripKeepsTwoMinutesOnOneScale() {
    const QString dest = QStringLiteral("198.18.20.2");
    PathModel model(dest);
    // Three minutes of rounds; hop 1 loses every fifth probe, reported late as the prober does.
    for (quint32 round = 1; round <= 180; ++round) {
        const bool lost = round % 5 == 0;
        model.addProbe(probe(dest, round, 2, PathProbe::Outcome::Reached, dest, 3'000'000 + round));
        if (!lost)
            model.addProbe(probe(dest, round, 1, PathProbe::Outcome::TimeExceeded,
                                 QStringLiteral("198.18.11.1"), 1'000'000));
        if (round > 3 && (round - 3) % 5 == 0)
            model.addProbe(probe(dest, round - 3, 1, PathProbe::Outcome::Lost, {}, -1));
    }
    const qint64 nowMs = startMs + 180 * 1000 + 500;
    const QList<PathModel::StripSample> strip = model.strip(1, nowMs);
    QCOMPARE(strip.size(), 120 - 1); // the newest loss is not reported yet
    QVERIFY(strip.first().sentMs > nowMs - PathModel::stripSpanMs);
    for (qsizetype i = 1; i < strip.size(); ++i)
        QVERIFY(strip[i - 1].sentMs <= strip[i].sentMs);
    QCOMPARE(std::count_if(strip.begin(), strip.end(),
                           [](const PathModel::StripSample &s) { return s.roundTripNs < 0; }),
             23);
    // The peak of every hop, within the two minutes only.
    QCOMPARE(model.stripPeakNs(nowMs), 3'000'180);
    QCOMPARE(model.strip(1, startMs).size(), 0);
}

void TestPathModel::exportsTextAndCsv() {
    const QString dest = QStringLiteral("198.18.20.2");
    PathModel model(dest);
    feed(model, PathSpec{dest,
                         {{{"198.18.11.1"}},
                          {{"198.18.12.1", "198.18.12.2"}, 4, 0},
                          {{dest}, 0, 0, PathProbe::Outcome::Reached, 0}},
                         0});
    const QLocale c = QLocale::c();
    const QStringList text =
        model.toText(QStringLiteral("Path - game (198.18.20.2)"), c).split('\n');
    QCOMPARE(text.value(0), QStringLiteral("Path - game (198.18.20.2)"));
    QCOMPARE(text.value(2).simplified(),
             QStringLiteral("Hop Host Loss % Sent Last Avg Best Worst Jitter"));
    // Columns line up: every value ends where its heading does.
    const qsizetype jitterEnd = text.value(2).size();
    for (int line = 3; line <= 6; ++line)
        QCOMPARE(text.value(line).size(), jitterEnd);
    QVERIFY(text.value(4).startsWith(QStringLiteral("  2  198.18.12.2")));
    QVERIFY(text.value(5).startsWith(QStringLiteral("     198.18.12.1")));
    QCOMPARE(text.value(4).split(' ', Qt::SkipEmptyParts).mid(2, 2), QStringList({"25.0", "60"}));
    QCOMPARE(text.value(7), QString());
    QCOMPARE(text.value(8), QStringLiteral("Reached"));

    const QStringList csv = model.toCsv().split('\n');
    QCOMPARE(csv.value(0), QStringLiteral("Hop,Host,Loss %,Sent,Last (ms),Avg (ms),Best (ms),"
                                          "Worst (ms),Jitter (ms)"));
    QCOMPARE(csv.value(1), QStringLiteral("1,198.18.11.1,0.0,60,1.2,1.4,1.2,1.5,0.2"));
    QVERIFY(csv.value(2).startsWith(QStringLiteral("2,198.18.12.2,25.0,60,")));
    // A child: its own answers, no loss of its own.
    QVERIFY(csv.value(3).startsWith(QStringLiteral("2,198.18.12.1,,15,")));
    QVERIFY(csv.value(4).startsWith(QStringLiteral("3,198.18.20.2,0.0,60,")));
    QCOMPARE(csv.value(5), QStringLiteral("End,Reached"));
    QCOMPARE(csv.value(6), QString());
    QCOMPARE(csv.size(), 7);
}

void TestPathModel::probesForAnotherDestinationAreIgnored() {
    PathModel model(QStringLiteral("198.18.20.2"));
    model.addProbe(probe(QStringLiteral("198.18.20.3"), 1, 1, PathProbe::Outcome::Reached,
                         QStringLiteral("198.18.20.3"), 1'000'000));
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.end().kind, PathModel::End::Kind::Probing);
}

QTEST_GUILESS_MAIN(TestPathModel)
#include "tst_pathmodel.moc"
