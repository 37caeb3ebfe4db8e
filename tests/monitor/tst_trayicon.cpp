// TTrayIcon on its own: what it passes on to the tray and which clicks reach which event; and
// TrayState, the icon showing the worst state of the hosts.

#include "monitor/stateicons.h"
#include "monitor/trayicon.h"
#include "monitor/traystate.h"
#include "ping/ipstatus.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>

// QTest::addColumn and QFETCH need HostState to be a known metatype before they can carry it in a
// data column.
Q_DECLARE_METATYPE(HostState)

namespace {

// Plays `script` to a host list of hosts a, b and c (a listed twice): "a:10" is an echo to a
// answered in 10 ms, "b:x" a lost one, "-c" c removed, "clear" every host removed.
void play(HostList &hosts, const QString &script) {
    const QDateTime start(QDate(2024, 3, 1), QTime(12, 0, 0), Qt::UTC);
    const auto address = [](const QString &host) {
        return "192.0.2." + QString::number(host[0].unicode() - 'a' + 1);
    };
    int echo = 0;
    // SkipEmptyParts makes an empty script play nothing and lets extra spaces do no harm.
    for (const QString &step : script.split(' ', Qt::SkipEmptyParts)) {
        if (step == "clear") {
            hosts.clear();
        } else if (step.startsWith('-')) {
            // Hosts are removed by address, so "-c" removes 192.0.2.3.
            hosts.remove(address(step.mid(1)));
        } else {
            // Only single-letter hosts work here. For "b:150", left(1) is "b" and mid(2) is "150".
            const QString to = address(step.left(1));
            const QString result = step.mid(2);
            const QDateTime when = start.addSecs(6 * echo++);
            // "x" is recorded as a timed-out echo with no reply. Anything else counts as one reply
            // taking that many milliseconds.
            if (result == "x")
                hosts.recordEcho(to, 0, 0, int(ipstatus::requestTimedOut), when);
            else
                hosts.recordEcho(to, 1, result.toUInt(), int(ipstatus::success), when);
        }
    }
}

// Host a is added twice with the same name and address. The "two down" row expects a count of 2
// with a and b down, so the duplicate must not be counted twice.
void fill(HostList &hosts) {
    for (const char *name : {"a", "b", "c", "a"})
        hosts.add(name, "192.0.2." + QString::number(name[0] - 'a' + 1));
}

} // namespace

class TestTrayIcon : public QObject {
    Q_OBJECT
private slots:
    // Exactly 62 characters are kept whole, 63 are cut to 62, and an empty tip stays empty.
    void toolTipIsCutTo62Characters_data() {
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ours") << "Zol Ping "
                              << "Zol Ping ";
        QTest::newRow("62") << QString(62, 'x') << QString(62, 'x');
        QTest::newRow("63") << QString(63, 'y') << QString(62, 'y');
        QTest::newRow("empty") << ""
                               << "";
    }

    void toolTipIsCutTo62Characters() {
        QFETCH(QString, toolTip);
        QFETCH(QString, expected);
        TTrayIcon icon;
        icon.SetToolTip(toolTip);
        QCOMPARE(icon.ToolTip(), expected);
        // The value is checked both as TTrayIcon keeps it and as it was passed on to
        // QSystemTrayIcon.
        QCOMPARE(icon.systemTrayIcon()->toolTip(), expected);
    }

    void clicksReachTheirEvents_data() {
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("event");
        QTest::newRow("left") << int(QSystemTrayIcon::Trigger) << "click";
        QTest::newRow("double") << int(QSystemTrayIcon::DoubleClick) << "double";
        QTest::newRow("right") << int(QSystemTrayIcon::Context) << "right";
        // A middle click reaches no event, so nothing should be recorded.
        QTest::newRow("middle") << int(QSystemTrayIcon::MiddleClick) << "";
    }

    void clicksReachTheirEvents() {
        QFETCH(int, reason);
        QFETCH(QString, event);
        TTrayIcon icon;
        QStringList seen;
        // Only this handler also checks the sender: it records "" when the sender is the icon
        // itself and "?" otherwise. The other handlers record "" so that every row expects the
        // same pair.
        icon.OnClick = [&](QObject *sender) { seen << "click" << (sender == &icon ? "" : "?"); };
        icon.OnDblClick = [&](QObject *) {
            seen << "double"
                 << "";
        };
        icon.OnRightClick = [&](QObject *) {
            seen << "right"
                 << "";
        };
        // Emitting activated directly stands in for a click, so no tray needs to be on screen.
        emit icon.systemTrayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(seen, event.isEmpty() ? QStringList() : QStringList({event, ""}));

        TTrayIcon unassigned; // an unassigned event is simply skipped
        // Nothing is compared here; the test passes as long as emitting with no handlers set goes
        // through.
        emit unassigned.systemTrayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
    }

    void settings() {
        TTrayIcon icon;
        QVERIFY(!icon.Active());
        QVERIFY(!icon.Animate());
        QCOMPARE(icon.AnimateInterval(), 100);
        QMenu menu;
        icon.SetPopupMenu(&menu);
        QCOMPARE(icon.systemTrayIcon()->contextMenu(), &menu);
        icon.SetActive(true);
        // SetActive shows and hides the QSystemTrayIcon itself.
        QVERIFY(icon.systemTrayIcon()->isVisible());
        icon.SetActive(false);
        QVERIFY(!icon.systemTrayIcon()->isVisible());
    }

    void emitsWhenShownAndRemoved() {
        TTrayIcon icon;
        QSignalSpy changes(&icon, &TTrayIcon::activeChanged);
        icon.SetActive(true);
        icon.SetActive(true); // no change, no signal
        icon.SetActive(false);
        // The repeated SetActive(true) changes nothing, so only two signals arrive.
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes[0][0].toBool(), true);
        QCOMPARE(changes[1][0].toBool(), false);
    }

    void worstState_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<HostState>("worst"); // NotMeasured: the program's icon
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("nothing measured")
            << "" << HostState::NotMeasured << "Zol Ping: none down or slow";
        QTest::newRow("all good") << "a:10 b:20 c:30" << HostState::Good
                                  << "Zol Ping: none down or slow";
        // The rows after this one trace the rules the code keeps. Very slow counts under "slow" in
        // the tool tip. One lost echo out of two makes b lossy, which ranks above very slow. Three
        // losses make c down. After c:x c:x c:x c:10, c is still lossy because the losses still
        // count. An emptied list goes back to NotMeasured, yet the tool tip still reads "none down
        // or slow".
        QTest::newRow("one slow") << "a:10 b:150 c:30" << HostState::Slow << "Zol Ping: 1 slow";
        QTest::newRow("very slow counts as slow")
            << "a:150 b:250 c:30" << HostState::VerySlow << "Zol Ping: 2 slow";
        QTest::newRow("lossy over very slow")
            << "a:250 b:10 b:x c:10" << HostState::Lossy << "Zol Ping: 1 lossy, 1 slow";
        QTest::newRow("down over everything") << "a:250 b:10 b:x c:x c:x c:x" << HostState::Down
                                              << "Zol Ping: 1 down, 1 lossy, 1 slow";
        QTest::newRow("two down") << "a:x a:x a:x b:x b:x b:x c:10" << HostState::Down
                                  << "Zol Ping: 2 down";
        QTest::newRow("back up") << "c:x c:x c:x c:10" << HostState::Lossy << "Zol Ping: 1 lossy";
        QTest::newRow("the down host removed")
            << "a:10 c:x c:x c:x -c" << HostState::Good << "Zol Ping: none down or slow";
        QTest::newRow("the list emptied")
            << "a:x a:x a:x clear" << HostState::NotMeasured << "Zol Ping: none down or slow";
    }
    void worstState() {
        QFETCH(QString, script);
        QFETCH(HostState, worst);
        QFETCH(QString, toolTip);
        const QIcon programIcon = stateIcon(HostState::NotMeasured).pixmap(8); // any other icon
        HostList hosts;
        fill(hosts);
        TTrayIcon icon;
        icon.SetIcon(programIcon);
        icon.SetToolTip("Zol Ping ");
        // The program's icon and tool tip given here are what TrayState puts back when the setting
        // is off.
        TrayState state(hosts, icon, programIcon, "Zol Ping ");
        UserSettings settings;
        settings.trayShowsWorstState = true;
        state.setSettings(settings);
        // The script plays after the setting is on, so the icon has to follow the list's changes
        // as they happen.
        play(hosts, script);
        QCOMPARE(state.worstState(), worst);
        QCOMPARE(icon.Icon().cacheKey(), worst == HostState::NotMeasured
                                             ? programIcon.cacheKey()
                                             : stateIcon(worst).cacheKey());
        QCOMPARE(icon.ToolTip(), toolTip);
        QCOMPARE(icon.systemTrayIcon()->toolTip(), toolTip);

        // Switched off: the program's icon and tool tip, whatever the hosts do next.
        settings.trayShowsWorstState = false;
        state.setSettings(settings);
        // Three losses would make a down if the setting were still on.
        play(hosts, "a:x a:x a:x");
        QCOMPARE(icon.Icon().cacheKey(), programIcon.cacheKey());
        QCOMPARE(icon.ToolTip(), QString("Zol Ping "));

        // On again: the states as they are now, not as they were when it was switched off.
        settings.trayShowsWorstState = true;
        state.setSettings(settings);
        // In "the list emptied", a is gone, so its three losses are not counted and the worst
        // state stays NotMeasured. In any row where a remains, those losses make it down.
        QCOMPARE(state.worstState(), hosts.contains("192.0.2.1") ? HostState::Down : worst);
    }

    void offByDefault() {
        HostList hosts;
        fill(hosts);
        TTrayIcon icon;
        const QIcon programIcon = stateIcon(HostState::NotMeasured).pixmap(8);
        icon.SetIcon(programIcon);
        icon.SetToolTip("Zol Ping ");
        TrayState state(hosts, icon, programIcon, "Zol Ping ");
        state.setSettings(UserSettings());
        // A default UserSettings leaves the worst-state icon off.
        QVERIFY(!state.showsWorstState());
        // A down host and a slow one would change both the icon and the tool tip if the setting
        // were on.
        play(hosts, "a:x a:x a:x b:150");
        QCOMPARE(icon.Icon().cacheKey(), programIcon.cacheKey());
        QCOMPARE(icon.ToolTip(), QString("Zol Ping "));
    }
};

QTEST_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"
