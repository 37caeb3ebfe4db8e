// Alerts: which echoes make a notice due, by kind, under the settings, in the tray and shown.
// Echoes are recorded straight into a host list, so no packet is sent.

#include "hosts/alerts.h"
#include "ping/ipstatus.h"

#include <QMetaEnum>
#include <QSignalSpy>
#include <QTest>

#include <functional>

// Declared so UserSettings can be a QTest column, read back by QFETCH.
Q_DECLARE_METATYPE(UserSettings)

namespace {

// From the range kept for documentation; the echoes are recorded, never sent.
const QString address = QStringLiteral("192.0.2.7");
// A fixed start in UTC keeps every recorded time the same from run to run.
const QDateTime start(QDate(2024, 3, 1), QTime(12, 0, 0), Qt::UTC);

// The settings with one change, for a row.
UserSettings with(const std::function<void(UserSettings &)> &change) {
    // Starts from the settings' defaults, so a row states only what it changes.
    UserSettings settings;
    change(settings);
    return settings;
}

// Plays `script` to one listed host: a number is an echo answered in that many ms, "x" a lost
// one, "r" the host removed and added again. Returns the notices as "INDEX:Kind ...", INDEX
// being the place in the script of the step that made it due.
QString play(Alerts &alerts, HostList &hosts, const QString &script) {
    // The spy starts with each call, and step numbers count from 0 again, so a second play on the
    // same Alerts tags its notices by its own script.
    QSignalSpy notices(&alerts, &Alerts::noticeDue);
    QStringList seen;
    const QStringList steps = script.split(' ', Qt::SkipEmptyParts);
    const QMetaEnum kinds = QMetaEnum::fromType<Alerts::Kind>();
    for (qsizetype i = 0; i < steps.size(); ++i) {
        // Steps are six seconds apart: step 3 is recorded at 12:00:18.
        const QDateTime when = start.addSecs(6 * i);
        if (steps[i] == "x") {
            hosts.recordEcho(address, 0, 0, int(ipstatus::requestTimedOut), when);
        } else if (steps[i] == "r") {
            // Removed and added back under the name Game, the host starts afresh; the slow rows
            // show its run counted anew.
            hosts.remove(address);
            hosts.add("Game", address);
        } else {
            bool ok = false;
            const quint32 ms = steps[i].toUInt(&ok);
            // Any other step ends the whole test run, not just the row.
            if (!ok)
                qFatal("bad step %s", qPrintable(steps[i]));
            hosts.recordEcho(address, 1, ms, int(ipstatus::success), when);
        }
        // Drained after every step, so a notice is tagged with the step that was playing when it
        // came; one emitted later would carry a later number.
        while (!notices.isEmpty()) {
            const auto kind = notices.takeFirst().at(0).value<Alerts::Kind>();
            seen.append(QStringLiteral("%1:%2").arg(i).arg(kinds.valueToKey(int(kind))));
        }
    }
    // No notices give an empty string, as the rows that expect none write it.
    return seen.join(' ');
}

} // namespace

class TestAlerts : public QObject {
    Q_OBJECT

    // Each row: the settings, whether the window is in the tray, the echoes, the notices.
    static void addColumns() {
        QTest::addColumn<UserSettings>("settings");
        QTest::addColumn<bool>("inTray");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
    }

    // Each row gets a fresh list and Alerts, so no count or missed notice carries over between
    // rows.
    static void run() {
        QFETCH(UserSettings, settings);
        QFETCH(bool, inTray);
        QFETCH(QString, script);
        QFETCH(QString, expected);
        HostList hosts;
        hosts.add("Game", address);
        Alerts alerts(hosts);
        alerts.setSettings(settings);
        alerts.setInTray(inTray);
        QCOMPARE(play(alerts, hosts, script), expected);
    }

private slots:
    void downAndBack_data() {
        addColumns();
        const UserSettings defaults;
        // One answer, five lost, two answered: the third lost is step 3, the first answer after
        // them step 6.
        const QString downAndUp = "10 x x x x x 10 10";
        QTest::newRow("in the tray: down at the third, back at the first answer")
            << defaults << true << downAndUp << "3:WentDown 6:CameBack";
        QTest::newRow("each time it goes down") << defaults << true << "10 x x x 10 x x x 10"
                                                << "3:WentDown 4:CameBack 7:WentDown 8:CameBack";
        // Not in the tray means the window is shown: with default settings no notice comes.
        QTest::newRow("shown: none by default") << defaults << false << downAndUp << "";
        QTest::newRow("shown, asked for while shown")
            << with([](UserSettings &s) { s.noticesWhenShown = true; }) << false << downAndUp
            << "3:WentDown 6:CameBack";
        QTest::newRow("switched off: none in the tray either")
            << with([](UserSettings &s) { s.downUpNotices = false; }) << true << downAndUp << "";
        QTest::newRow("switched off, shown") << with([](UserSettings &s) {
            s.downUpNotices = false;
            s.noticesWhenShown = true;
        }) << false << downAndUp << "";
        // Two lost in a row, twice, never reach the three that make a host down.
        QTest::newRow("lost echoes short of down") << defaults << true << "10 x x 10 x x 10"
                                                   << "";
    }
    void downAndBack() { run(); }

    void slow_data() {
        addColumns();
        const auto slow = [](UserSettings &s) {
            s.slowNotices = true;
            s.slowPasses = 3;
        };
        const UserSettings on = with(slow);
        // Six slow echoes, one notice, at the third: a run is told once, not at every multiple of
        // the pass count.
        QTest::newRow("three in a row: once") << on << true << "150 150 150 150 150 150"
                                              << "2:Slow";
        // With the threshold left at its default, 100 ms counts as slow and 99 ms does not.
        QTest::newRow("the threshold itself is slow") << on << true << "100 100 100"
                                                      << "2:Slow";
        QTest::newRow("just under it is not") << on << true << "99 99 99 99"
                                              << "";
        QTest::newRow("a fast echo breaks the run") << on << true << "150 150 50 150 150"
                                                    << "";
        QTest::newRow("again after a fast echo") << on << true << "150 150 150 50 150 150 150"
                                                 << "2:Slow 6:Slow";
        // The lost echo at step 2 is skipped, so the 150 at step 3 is the third slow one.
        QTest::newRow("a lost echo neither counts nor breaks") << on << true << "150 150 x 150"
                                                               << "3:Slow";
        // Going down at step 4 ends the slow run; after the return at step 5, two slow echoes fall
        // short of three.
        QTest::newRow("going down ends the run") << on << true << "150 150 x x x 150 150"
                                                 << "4:WentDown 5:CameBack";
        QTest::newRow("removed and added again: counted anew")
            << on << true << "150 150 150 r 150 150 150"
            << "2:Slow 6:Slow";
        // With one pass every slow echo after a fast one is due: steps 0 and 3, the 20 ms echo
        // between ending the first run.
        QTest::newRow("one pass") << with([&](UserSettings &s) {
            slow(s);
            s.slowPasses = 1;
        }) << true << "150 150 20 150"
                                  << "0:Slow 3:Slow";
        QTest::newRow("its own threshold") << with([&](UserSettings &s) {
            slow(s);
            s.slowMs = 40;
        }) << true << "45 45 45"
                                           << "2:Slow";
        QTest::newRow("switched off") << UserSettings() << true << "150 150 150 150"
                                      << "";
        QTest::newRow("shown: none") << on << false << "150 150 150 150"
                                     << "";
        QTest::newRow("shown, asked for while shown") << with([&](UserSettings &s) {
            slow(s);
            s.noticesWhenShown = true;
        }) << false << "150 150 150"
                                                      << "2:Slow";
    }
    void slow() { run(); }

    void loss_data() {
        addColumns();
        const auto loss = [](UserSettings &s) { s.lossNotices = true; }; // over 20 %
        const UserSettings on = with(loss);
        // Lost at 1, 3 and 5: at step 5, 3 of the last 10 is 30 %, over 20 %.
        QTest::newRow("3 of 10: once") << on << true << "10 x 10 x 10 x 10 10"
                                       << "5:Loss";
        QTest::newRow("2 of 10 is not over 20 %") << on << true << "10 x 10 x 10 10 10 10"
                                                  << "";
        // Five echoes made, two lost: the five not yet sent count as answered, so the loss is 2 of
        // 10, 20 %, not over.
        QTest::newRow("echoes not sent yet count as answered") << on << true << "x x 10 10 10"
                                                               << "";
        QTest::newRow("once while it keeps losing") << on << true << "10 x 10 x 10 x 10 x 10 x 10 x"
                                                    << "5:Loss";
        // Steps 6 to 15 are ten answered echoes; losses at 16, 18 and 20 then make 3 of the last
        // 10 again, and a second notice comes at 20.
        QTest::newRow("again after ten clean echoes")
            << on << true << "10 x 10 x 10 x 10 10 10 10 10 10 10 10 10 10 x 10 x 10 x"
            << "5:Loss 20:Loss";
        // Here the clean stretch is steps 6 to 14, nine echoes, with a loss at 15, so no second
        // notice follows.
        QTest::newRow("not again while any of the ten was lost")
            << on << true << "10 x 10 x 10 x 10 10 10 10 10 10 10 10 10 x 10 x 10 x"
            << "5:Loss";
        // At step 3, 3 of 10 lost is over 20 %, yet only the down notice comes at that step.
        QTest::newRow("a host going down is told as down, not as losing")
            << on << true << "10 x x x x x 10 10 10"
            << "3:WentDown 6:CameBack";
        // At 10 %, two lost of ten (20 %) is over already at step 2, a step before the host counts
        // as down.
        QTest::newRow("its own percentage, before the host is down") << with([&](UserSettings &s) {
            loss(s);
            s.lossPercent = 10;
        }) << true << "10 x x x"
                                                                     << "2:Loss 3:WentDown";
        // No share can be over 100 %, so no loss notice comes.
        QTest::newRow("100 % can never be exceeded") << with([&](UserSettings &s) {
            loss(s);
            s.lossPercent = 100;
        }) << true << "x 10 x 10 x 10 x 10 x 10"
                                                     << "";
        QTest::newRow("switched off") << UserSettings() << true << "10 x 10 x 10 x 10"
                                      << "";
        QTest::newRow("shown: none") << on << false << "10 x 10 x 10 x 10"
                                     << "";
        QTest::newRow("shown, asked for while shown") << with([&](UserSettings &s) {
            loss(s);
            s.noticesWhenShown = true;
        }) << false << "10 x 10 x 10 x 10"
                                                      << "5:Loss";
    }
    void loss() { run(); }

    // A notice that was not given (the window shown, or the kind switched off) is not given
    // later either: only a recovery brings the next one, as with the down notice.
    void missedNoticeWaitsForRecovery() {
        HostList hosts;
        hosts.add("Game", address);
        Alerts alerts(hosts);
        alerts.setSettings(with([](UserSettings &s) {
            s.slowNotices = true;
            s.slowPasses = 2;
        }));
        QCOMPARE(play(alerts, hosts, "150 150 150"), QString());
        alerts.setInTray(true);
        QCOMPARE(play(alerts, hosts, "150 150 20 150 150"), QString("4:Slow"));
    }

    // Switched on, a kind counts from then: nothing is due from echoes before, and a host that
    // was lossy while loss notices were off is told about at the next echo.
    void switchedOnCountsFromThen() {
        HostList hosts;
        hosts.add("Game", address);
        Alerts alerts(hosts);
        alerts.setInTray(true);
        alerts.setSettings(with([](UserSettings &s) { s.slowPasses = 3; }));
        // Slow and loss notices off: steps 3, 5 and 7 are lost unheard, and the slow echoes are
        // broken by the fast ones.
        QCOMPARE(play(alerts, hosts, "150 150 10 x 10 x 10 x"), QString());
        alerts.setSettings(with([](UserSettings &s) {
            s.slowPasses = 3;
            s.slowNotices = true;
            s.lossNotices = true;
        }));
        // The first echo after switching on tells the loss at once; the slow run counts only these
        // three, due at step 2.
        QCOMPARE(play(alerts, hosts, "150 150 150"), QString("0:Loss 2:Slow"));
    }

    void texts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("down") << "Game"
                              << "x x x"
                              << "Server down"
                              << "Game (192.0.2.7) stopped answering: 3 echoes in a row got no "
                                 "reply.";
        // Named by its address, a host is shown once, without the parentheses.
        QTest::newRow("down, named by its address")
            << address << "x x x"
            << "Server down"
            << "192.0.2.7 stopped answering: 3 echoes in a row got no reply.";
        QTest::newRow("back") << "Game"
                              << "x x x 10"
                              << "Server back"
                              << "Game (192.0.2.7) answers again.";
        // The message counts the run at the time of the last notice and quotes its last echo: 5
        // times, 160 ms.
        QTest::newRow("slow") << "Game"
                              << "120 130 140 150 160"
                              << "Server slow"
                              << "Game (192.0.2.7) took 100 ms or longer 5 times in a row "
                                 "(last: 160 ms).";
        QTest::newRow("loss") << "Game"
                              << "10 x 10 x 10 x"
                              << "Server losing echoes"
                              << "Game (192.0.2.7) lost 3 of its last 10 echoes.";
    }
    void texts() {
        QFETCH(QString, name);
        QFETCH(QString, script);
        QFETCH(QString, title);
        QFETCH(QString, message);
        HostList hosts;
        hosts.add(name, address);
        Alerts alerts(hosts);
        alerts.setSettings(with([](UserSettings &s) {
            s.slowNotices = true;
            s.lossNotices = true;
        }));
        alerts.setInTray(true);
        // A spy of its own, as play's is gone when it returns; arguments 1 and 2 are the title and
        // message, and the last notice is the one checked.
        QSignalSpy notices(&alerts, &Alerts::noticeDue);
        play(alerts, hosts, script);
        QVERIFY(!notices.isEmpty());
        QCOMPARE(notices.last().at(1).toString(), title);
        QCOMPARE(notices.last().at(2).toString(), message);
    }
};

QTEST_GUILESS_MAIN(TestAlerts)
#include "tst_alerts.moc"
