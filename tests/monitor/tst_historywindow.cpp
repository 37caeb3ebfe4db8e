// The latency-history window: the plot's layout as a pure function, and the window itself on
// Qt's offscreen platform.

#include "monitor/historywindow.h"
#include "tests/support/timezone.h"

#include <QDir>
#include <QImage>
#include <QPointer>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <optional>

namespace {

// Marks an echo as unanswered in the lists given to samplesAt, which records it as not answered
// with a round trip of 0 rather than as -1 ms.
constexpr int failed = -1; // in a list of round trips: an echo that was not answered

// A fixed instant, passed to layoutHistory as its "now", so that the expected positions do not
// depend on the clock: with `area`, 600 s ago lands at x 10 and 0 s ago at x 610.
const QDateTime now(QDate(2024, 3, 1), QTime(12, 0, 0));
// 600 px for 600 s: one pixel a second; 100 px high.
const QRectF area(10, 20, 600, 100);

// Echoes at the given seconds before `now`, each a round trip or `failed`.
QList<EchoSample> samplesAt(const QList<int> &secondsAgo, const QList<int> &roundTrips) {
    QList<EchoSample> samples;
    // Walks `secondsAgo`, indexing `roundTrips` alongside it, so `roundTrips` must be at least as
    // long.
    for (qsizetype i = 0; i < secondsAgo.size(); ++i) {
        const bool answered = roundTrips[i] != failed;
        samples.append(
            {now.addSecs(-secondsAgo[i]), answered, answered ? quint32(roundTrips[i]) : 0u});
    }
    return samples;
}

// A realistic ten minutes: a pass every 6 s, 25-60 ms, a short outage, a lost echo, a spike.
void recordRealisticHost(HostStatsTable &table, const QString &address) {
    // A fixed seed gives the same ten minutes on every run, so the saved images can be compared
    // between runs.
    QRandomGenerator random(9);
    // The real clock, not `now`: the window measures its ten minutes back from the current time.
    const QDateTime end = QDateTime::currentDateTime();
    // From 99 down to 0: a hundred echoes 6 s apart, recorded oldest first, the oldest 594 s ago
    // and the last one now.
    for (int i = 99; i >= 0; --i) {
        // Echoes 70 to 68 are lost in a row, an outage from 420 to 408 s ago; echo 22, 132 s ago,
        // is lost on its own.
        const bool answered = i != 70 && i != 69 && i != 68 && i != 22;
        // bounded(36) gives 0 to 35, so round trips of 25 to 60 ms.
        quint32 roundTrip = 25 + random.bounded(36);
        // The spike, 270 s ago; by the scale rows, 182 ms puts the top of the scale at 200.
        if (i == 45)
            roundTrip = 182;
        table.record(address, {end.addSecs(-6 * i), answered, answered ? roundTrip : 0u});
    }
}

// Each of red, green and blue must be within `tolerance`; alpha is not compared.
bool near(QRgb pixel, const QColor &colour, int tolerance) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

int pixelsNear(const QImage &image, const QColor &colour) {
    // Converted first so that every grab reads as the same QRgb format; the tolerance of 24 in the
    // count below also takes in pixels blended by antialiasing.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x)
            count += near(rgb.pixel(x, y), colour, 24) ? 1 : 0;
    }
    return count;
}

// The colours the plot is expected to draw its line and its failure marks in.
const QColor lineBlue(0x1f, 0x6f, 0xc5);
const QColor failureRed(0xd0, 0x21, 0x21);

} // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT
private slots:
    // In every row, top is the smallest multiple of step that reaches maxMs, with 10 as the least
    // top: 11 ms gives steps of 5 and a top of 15, and 45 ms gives steps of 10 and a top of 50.
    void scale_data() {
        QTest::addColumn<uint>("maxMs");
        QTest::addColumn<uint>("step");
        QTest::addColumn<uint>("top");
        QTest::newRow("no answers") << 0u << 2u << 10u;
        QTest::newRow("under a millisecond") << 1u << 2u << 10u;
        QTest::newRow("10") << 10u << 2u << 10u;
        QTest::newRow("11") << 11u << 5u << 15u;
        QTest::newRow("45") << 45u << 10u << 50u;
        QTest::newRow("60") << 60u << 20u << 60u;
        QTest::newRow("99") << 99u << 20u << 100u;
        QTest::newRow("100") << 100u << 20u << 100u;
        QTest::newRow("101") << 101u << 50u << 150u;
        QTest::newRow("182") << 182u << 50u << 200u;
        QTest::newRow("250") << 250u << 50u << 250u;
        QTest::newRow("251") << 251u << 100u << 300u;
        QTest::newRow("1999") << 1999u << 500u << 2000u;
        QTest::newRow("4000") << 4000u << 1000u << 4000u;
        // The top here, 2500000000, stays below maxMs, which is why the check on the top below
        // compares with at most 2^31.
        QTest::newRow("largest") << 0xffffffffu << 500000000u << 2500000000u;
    }

    void scale() {
        QFETCH(uint, maxMs);
        QFETCH(uint, step);
        QFETCH(uint, top);
        const HistoryScale scale = historyScale(maxMs);
        QCOMPARE(scale.stepMs, step);
        QCOMPARE(scale.topMs, top);
        QVERIFY(scale.topMs >= std::min(maxMs, 1u << 31));
        // The scale keeps three to five intervals: 15 / 5 = 3, 200 / 50 = 4, 10 / 2 = 5.
        const uint intervals = scale.topMs / scale.stepMs;
        QVERIFY2(intervals >= 3 && intervals <= 5, qPrintable(QString::number(intervals)));
    }

    // In `area`, x is 10 + 600 - secondsAgo and y is 120 - 100 × roundTrip / top.
    void layoutPoints_data() {
        QTest::addColumn<QList<int>>("secondsAgo");
        QTest::addColumn<QList<int>>("roundTrips");
        QTest::addColumn<QList<QPolygonF>>("lines");
        QTest::addColumn<QList<qreal>>("failures");
        // Round trips of 50 ms put the top of the scale at 50: y 20 is 50 ms, y 120 is 0 ms.
        QTest::newRow("none") << QList<int>() << QList<int>() << QList<QPolygonF>()
                              << QList<qreal>();
        // Now and at the top of the scale: x 610, y 20.
        QTest::newRow("one answer now") << QList<int>{0} << QList<int>{50}
                                        << QList<QPolygonF>{{QPointF(610, 20)}} << QList<qreal>();
        QTest::newRow("ten minutes ago, 0 ms")
            << QList<int>{600} << QList<int>{0} << QList<QPolygonF>{{QPointF(10, 120)}}
            << QList<qreal>();
        // 318 s ago gives x 10 + 282 = 292; 25 ms of a top of 50 gives y 120 - 50 = 70.
        QTest::newRow("half way, half height")
            << QList<int>{318, 312, 306, 300} << QList<int>{50, 25, 0, 25}
            << QList<QPolygonF>{{QPointF(292, 20), QPointF(298, 70), QPointF(304, 120),
                                 QPointF(310, 70)}}
            << QList<qreal>();
        // The failure 24 s ago is a mark at x 586 and ends the line; the answer after it starts a
        // new one.
        QTest::newRow("a failure splits the line")
            << QList<int>{30, 24, 18, 12} << QList<int>{50, failed, 50, 50}
            << QList<QPolygonF>{{QPointF(580, 20)}, {QPointF(592, 20), QPointF(598, 20)}}
            << QList<qreal>{586};
        QTest::newRow("failures in a row")
            << QList<int>{30, 24, 18, 12} << QList<int>{50, failed, failed, 50}
            << QList<QPolygonF>{{QPointF(580, 20)}, {QPointF(598, 20)}} << QList<qreal>{586, 592};
        // With no answers there are no lines, yet each failure still gets its mark at its time.
        QTest::newRow("only failures") << QList<int>{600, 0} << QList<int>{failed, failed}
                                       << QList<QPolygonF>() << QList<qreal>{10, 610};
        // Echoes more than 600 s old are dropped, and their 500 ms does not stretch the scale: the
        // 50 ms echo still lands at the top, y 20.
        QTest::newRow("older than ten minutes left out")
            << QList<int>{601, 601, 300} << QList<int>{500, failed, 50}
            << QList<QPolygonF>{{QPointF(310, 20)}} << QList<qreal>();
        // Negative ages lie after `now`: dropped, with no say in the scale.
        QTest::newRow("from the future left out")
            << QList<int>{6, -6, -12} << QList<int>{50, 500, failed}
            << QList<QPolygonF>{{QPointF(604, 20)}} << QList<qreal>();
        // The refresh was paused for a while: no line across the pause.
        QTest::newRow("pause breaks the line")
            << QList<int>{100, 69, 63} << QList<int>{50, 50, 50}
            << QList<QPolygonF>{{QPointF(510, 20)}, {QPointF(541, 20), QPointF(547, 20)}}
            << QList<qreal>();
        // A gap of exactly 30 s keeps the line whole; the 31 s between 100 and 69 s ago in the row
        // above breaks it.
        QTest::newRow("30 s is no pause")
            << QList<int>{100, 70} << QList<int>{50, 50}
            << QList<QPolygonF>{{QPointF(510, 20), QPointF(540, 20)}} << QList<qreal>();
    }

    void layoutPoints() {
        QFETCH(QList<int>, secondsAgo);
        QFETCH(QList<int>, roundTrips);
        QFETCH(QList<QPolygonF>, lines);
        QFETCH(QList<qreal>, failures);
        const HistoryPlot plot = layoutHistory(samplesAt(secondsAgo, roundTrips), now, area);
        QCOMPARE(plot.lines, lines);
        QCOMPARE(plot.failures, failures);
        // The plot counts as empty only when it has neither lines nor failure marks.
        QCOMPARE(plot.isEmpty(), lines.isEmpty() && failures.isEmpty());
        // A hundredth of a pixel of slack lets rounding in the arithmetic pass.
        for (const QPolygonF &line : plot.lines) {
            for (const QPointF &point : line)
                QVERIFY(area.adjusted(-0.01, -0.01, 0.01, 0.01).contains(point));
        }
    }

    // Time ticks every 2 min, 120 px apart; with a top of 200 ms over 100 px, each 50 ms tick is
    // 25 px above the last.
    void layoutAxes() {
        // The spike sets the scale: 0 to 200 ms in steps of 50.
        const HistoryPlot plot =
            layoutHistory(samplesAt({60, 30, 0}, {40, 182, failed}), now, area);
        QCOMPARE(plot.topMs, 200u);
        using Tick = HistoryPlot::Tick;
        QCOMPARE(plot.timeTicks, (QList<Tick>{{10, "-10 min"},
                                              {130, "-8 min"},
                                              {250, "-6 min"},
                                              {370, "-4 min"},
                                              {490, "-2 min"},
                                              {610, "now"}}));
        QCOMPARE(plot.msTicks,
                 (QList<Tick>{{120, "0"}, {95, "50"}, {70, "100"}, {45, "150"}, {20, "200"}}));
        // Failures alone do not stretch the scale.
        QCOMPARE(layoutHistory(samplesAt({0}, {failed}), now, area).topMs, 10u);
    }

    // 300 × 50 px gives half a pixel a second: the largest round trip, 10 ms, sets the top of 10,
    // so 300 s ago at 10 ms is (150, 0) and 15 s ago at 5 ms is (292.5, 25); the 285 s between
    // them break the line.
    void layoutFollowsTheArea() {
        const QRectF other(0, 0, 300, 50);
        const HistoryPlot plot = layoutHistory(samplesAt({300, 15, 0}, {10, 5, 0}), now, other);
        QCOMPARE(plot.lines,
                 (QList<QPolygonF>{{QPointF(150, 0)}, {QPointF(292.5, 25), QPointF(300, 50)}}));
        QCOMPARE(plot.timeTicks.first().position, 0.0);
        QCOMPARE(plot.timeTicks.last().position, 300.0);
    }

    void caption_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        // An empty name, or one equal to the address, leaves only the address in the caption.
        QTest::newRow("named") << "10.0.0.1"
                               << "Frankfurt 2"
                               << "History - Frankfurt 2 (10.0.0.1)";
        QTest::newRow("no name") << "10.0.0.1"
                                 << ""
                                 << "History - 10.0.0.1";
        QTest::newRow("name is the address") << "10.0.0.1"
                                             << "10.0.0.1"
                                             << "History - 10.0.0.1";
        QTest::newRow("non-Latin name") << "10.0.0.2"
                                        << "Сервер 東京"
                                        << "History - Сервер 東京 (10.0.0.2)";
    }

    void caption() {
        QFETCH(QString, address);
        QFETCH(QString, name);
        QFETCH(QString, caption);
        HostStatsTable table;
        HistoryWindow window(nullptr, &table, address, name);
        window.setAttribute(Qt::WA_DeleteOnClose, false); // on the stack here
        QCOMPARE(window.windowTitle(), caption);
        QCOMPARE(window.address(), address);
    }

    void opensAsASmallToolWindow() {
        HostStatsTable table;
        recordRealisticHost(table, "10.0.0.1");
        // The QPointer turns null once the window deletes itself on close, which the end of the
        // test waits for.
        QPointer<HistoryWindow> window = new HistoryWindow(nullptr, &table, "10.0.0.1", "Game");
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->objectName(), QStringLiteral("HistoryWindow"));
        QVERIFY(window->isWindow());
        QVERIFY(window->windowFlags().testFlag(Qt::Tool));
        QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(window->size(), QSize(360, 200));
        QCOMPARE(window->accessibleName(), window->windowTitle());
        // The description read out by accessibility tools is the table's summary of the host.
        QCOMPARE(window->accessibleDescription(), table.find("10.0.0.1")->summary());
        // The time axis moves on its own, once a second.
        auto *ticker = window->findChild<QTimer *>("HistoryTicker");
        QVERIFY(ticker);
        QVERIFY(ticker->isActive());
        QCOMPARE(ticker->interval(), HistoryWindow::tickPeriodMs);
        window->close();
        QTRY_VERIFY(window.isNull());
    }

    void escapeCloses() {
        HostStatsTable table;
        QPointer<HistoryWindow> window = new HistoryWindow(nullptr, &table, "10.0.0.1", "Game");
        window->show();
        // Active, not just exposed, since the key click goes to the active window.
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(window.isNull()); // closed, and so freed
    }

    void severalAreIndependent() {
        HostStatsTable table;
        recordRealisticHost(table, "10.0.0.1");
        table.record("10.0.0.2", {QDateTime::currentDateTime(), true, 12});
        // The windows have `owner` as their parent, which deletes any still open when it goes at
        // the end of the test.
        QWidget owner;
        QPointer<HistoryWindow> first = new HistoryWindow(&owner, &table, "10.0.0.1", "One");
        QPointer<HistoryWindow> second = new HistoryWindow(&owner, &table, "10.0.0.2", "Two");
        // A second window on an address that already has one is a window of its own, not the first
        // one again.
        QPointer<HistoryWindow> again = new HistoryWindow(&owner, &table, "10.0.0.1", "One");
        for (HistoryWindow *w : {first.data(), second.data(), again.data()}) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
        }
        QCOMPARE(second->accessibleDescription(), table.find("10.0.0.2")->summary());
        QVERIFY(first->accessibleDescription() != second->accessibleDescription());

        first->close();
        QTRY_VERIFY(first.isNull());
        QVERIFY(second && second->isVisible());
        QVERIFY(again && again->isVisible());
        second->close();
        QTRY_VERIFY(second.isNull());
        QVERIFY(again && again->isVisible());
    }

    void refreshTakesNewEchoes() {
        HostStatsTable table;
        HistoryWindow window(nullptr, &table, "10.0.0.1", "Game");
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        // The text given while the table has no row for the address.
        QCOMPARE(window.accessibleDescription(), QStringLiteral("Not measured yet"));
        table.record("10.0.0.1", {QDateTime::currentDateTime(), true, 31});
        window.refresh();
        QCOMPARE(window.accessibleDescription(), table.find("10.0.0.1")->summary());
        // A forgotten host (its row removed) just has nothing to show.
        table.forget("10.0.0.1");
        window.refresh();
        QCOMPARE(window.accessibleDescription(), QStringLiteral("Not measured yet"));
        // Nothing in the line's colour is drawn for a host without a row.
        QVERIFY(pixelsNear(window.grab().toImage(), lineBlue) == 0);
    }

    // The window records in UTC; what the history shows is the user's wall clock, whatever the
    // zone: the down time in local time, the echoes at their place on the time axis.
    void timesAreLocal() {
        // "<+0530>-5:30" is a POSIX TZ string, where a negative offset lies east of UTC, so local
        // time is UTC + 5:30; the optional lets the zone be dropped once every value has been read
        // under it.
        std::optional<ScopedTimeZone> zone(std::in_place, "<+0530>-5:30");
        const QDateTime endUtc = QDateTime::currentDateTimeUtc();
        HostStatsTable table;
        // One answer 24 s ago, then three failures at 18, 12 and 6 s ago; the check below expects
        // "Down since" with the local time of the echo 6 s ago.
        table.record("10.0.0.1", {endUtc.addSecs(-24), true, 30});
        for (int ago : {18, 12, 6})
            table.record("10.0.0.1", {endUtc.addSecs(-ago), false, 0});
        HistoryWindow window(nullptr, &table, "10.0.0.1", "Game");
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        const QString description = window.accessibleDescription();
        const QDateTime end = endUtc.toLocalTime();
        const HistoryPlot plot =
            layoutHistory(table.find("10.0.0.1")->history(end), end, QRectF(0, 0, 600, 100));
        const int offset = end.offsetFromUtc();
        const QString downSince = end.addSecs(-6).time().toString("HH:mm:ss");
        zone.reset();

        // 5 h 30 min is 19800 s.
        QCOMPARE(offset, 5 * 3600 + 1800);
        QCOMPARE(description.split('\n').last(), "Down since " + downSince);
        // A pixel a second; 30 ms is the top of the scale.
        QCOMPARE(plot.failures, (QList<qreal>{582, 588, 594}));
        QCOMPARE(plot.lines, QList<QPolygonF>{QPolygonF({QPointF(576, 0)})});
    }

    void paints_data() {
        QTest::addColumn<bool>("withFailures");
        QTest::addColumn<QString>("file");
        QTest::newRow("failures") << true << "historywindow.png";
        QTest::newRow("steady") << false << "historywindow-steady.png";
    }

    void paints() {
        QFETCH(bool, withFailures);
        QFETCH(QString, file);
        HostStatsTable table;
        if (withFailures) {
            recordRealisticHost(table, "10.0.0.1");
        } else {
            // The steady host answers every 6 s in 30 to 34 ms and never fails, so no red should
            // be drawn.
            const QDateTime end = QDateTime::currentDateTime();
            for (int i = 99; i >= 0; --i)
                table.record("10.0.0.1", {end.addSecs(-6 * i), true, quint32(30 + i % 5)});
        }
        HistoryWindow window(nullptr, &table, "10.0.0.1", "Frankfurt 2");
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = window.grab().toImage();
        // Saved in the temporary folder for a person to look at; the checks do not read it back.
        image.save(QDir::temp().filePath(file)); // to look at
        // More than 100 pixels close to the line's colour count as a drawn line.
        QVERIFY(pixelsNear(image, lineBlue) > 100);
        QCOMPARE(pixelsNear(image, failureRed) > 0, withFailures);
    }

    void paintsNothingYet() {
        HostStatsTable table;
        HistoryWindow window(nullptr, &table, "10.0.0.1", "Frankfurt 2");
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        // grab() renders the window without it ever being shown; with nothing recorded, neither
        // colour may appear.
        const QImage image = window.grab().toImage();
        image.save(QDir::temp().filePath("historywindow-empty.png"));
        QCOMPARE(pixelsNear(image, lineBlue), 0);
        QCOMPARE(pixelsNear(image, failureRed), 0);
    }
};

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
