// The refresh engine on its own, without a window or a display, against the test network's
// hosts: the order of a pass, the echo time-out, the interval between passes and the pause.

#include "hosts/hostlist.h"
#include "hosts/refreshengine.h"
#include "ping/ping.h"
#include "tests/netlab/labhosts.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(HostList::EchoRecord)

class TestRefreshEngine : public QObject {
    Q_OBJECT

    // An engine over `hosts` whose timer is held still, so that the test runs each pass.
    static std::unique_ptr<RefreshEngine> heldEngine(HostList &hosts) {
        auto engine = std::make_unique<RefreshEngine>(hosts);
        engine->setPaused(true);
        return engine;
    }

private slots:
    void initTestCase() {
        if (!lab::Active())
            QSKIP("needs the private test network: run through tests/netlab/lab.sh");
        qRegisterMetaType<HostList::EchoRecord>();
    }

    void startsWithTheDescribedRefresh() {
        HostList hosts;
        RefreshEngine engine(hosts);
        QVERIFY(!engine.isPaused());
        QCOMPARE(engine.intervalMs(), 6000);
        QCOMPARE(engine.echoTimeoutMs(), 2000);
        QCOMPARE(engine.pinger()->Size(), 56);
        QCOMPARE(engine.timer()->objectName(), QString("PingTimer"));
        QCOMPARE(engine.pinger()->objectName(), QString("RepeatPing"));
    }

    // One echo per entry, in the list's order, a twice-listed address twice; each answer is
    // recorded on the address's first entry.
    void aPassGoesOverTheListInOrder() {
        HostList hosts;
        const QStringList listed{lab::Slow, lab::Fast, lab::Fast6, lab::Slow, lab::Unreachable};
        for (const QString &address : listed)
            hosts.add(address, address);
        auto engine = heldEngine(hosts);
        engine->setEchoTimeoutMs(500);
        QStringList sent;
        engine->pinger()->SetOnEchoRequest([&](TICMP *icmp) { sent.append(icmp->Address()); });
        QSignalSpy started(engine.get(), &RefreshEngine::passStarted);
        QSignalSpy finished(engine.get(), &RefreshEngine::passFinished);
        QSignalSpy recorded(&hosts, &HostList::echoRecorded);
        engine->runPass();
        QCOMPARE(sent, listed);
        QCOMPARE(started.size(), 1);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(recorded.size(), listed.size());
        const QList<qsizetype> rows{0, 1, 2, 0, 4};
        for (int i = 0; i < listed.size(); ++i) {
            const auto echo = recorded[i][0].value<HostList::EchoRecord>();
            QCOMPARE(echo.address, listed[i]);
            QCOMPARE(echo.row, rows[i]);
        }
        QVERIFY(recorded[0][0].value<HostList::EchoRecord>().text.endsWith("< ms"));
        QCOMPARE(recorded[4][0].value<HostList::EchoRecord>().text, QString("Unreachable"));
        QCOMPARE(hosts.stats().find(lab::Slow)->sent(), 2u);
    }

    // An entry added or removed during a pass's echoes waits for the next pass.
    void aPassGoesOverTheListAsItWasWhenItStarted() {
        HostList hosts;
        hosts.add("fast", lab::Fast);
        hosts.add("slow", lab::Slow);
        auto engine = heldEngine(hosts);
        QStringList sent;
        engine->pinger()->SetOnEchoRequest([&](TICMP *icmp) {
            sent.append(icmp->Address());
            if (sent.size() == 1) {
                hosts.remove(lab::Slow);
                hosts.add("late", lab::Late);
            }
        });
        engine->runPass();
        QCOMPARE(sent, (QStringList{lab::Fast, lab::Slow}));
        QVERIFY(!hosts.stats().find(lab::Slow)); // no longer listed: not measured
        sent.clear();
        engine->runPass();
        QCOMPARE(sent, (QStringList{lab::Fast, lab::Late}));
    }

    void theEchoTimeOutHolds_data() {
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("answered");
        // Late answers after LateDelayMs.
        QTest::newRow("shorter than the answer") << lab::LateDelayMs / 2 << false;
        QTest::newRow("longer than the answer") << lab::LateDelayMs * 4 << true;
    }

    void theEchoTimeOutHolds() {
        QFETCH(int, timeoutMs);
        QFETCH(bool, answered);
        HostList hosts;
        hosts.add("late", lab::Late);
        auto engine = heldEngine(hosts);
        engine->setEchoTimeoutMs(timeoutMs);
        QCOMPARE(engine->pinger()->Timeout(), timeoutMs);
        QSignalSpy recorded(&hosts, &HostList::echoRecorded);
        QElapsedTimer pass;
        pass.start();
        engine->runPass();
        QCOMPARE(recorded.size(), 1);
        const QString text = recorded[0][0].value<HostList::EchoRecord>().text;
        if (answered) {
            QVERIFY2(text.endsWith("< ms"), qPrintable(text));
            QVERIFY2(text.chopped(4).toInt() >= lab::LateDelayMs, qPrintable(text));
        } else {
            QCOMPARE(text, QString("Timed out"));
            QVERIFY(pass.elapsed() >= timeoutMs); // the echo waited its whole time-out
        }
    }

    // The timer runs a pass every interval, inside the guard when there is one; a new interval
    // counts from when it is set.
    void passesComeEveryInterval() {
        HostList hosts;
        hosts.add("fast", lab::Fast);
        RefreshEngine engine(hosts);
        int guarded = 0;
        engine.setGuard([&](const std::function<void()> &pass) {
            ++guarded;
            pass();
        });
        constexpr int intervalMs = 300;
        engine.setIntervalMs(intervalMs);
        QCOMPARE(engine.timer()->interval(), intervalMs);
        QSignalSpy started(&engine, &RefreshEngine::passStarted);
        QList<qint64> at;
        QElapsedTimer clock;
        clock.start();
        connect(&engine, &RefreshEngine::passStarted, this, [&] { at.append(clock.elapsed()); });
        QTRY_VERIFY_WITH_TIMEOUT(at.size() >= 4, 10000);
        QCOMPARE(guarded, started.size());
        // A coarse timer may fire up to 5 % early (and the clock counts whole ms); it never
        // fires twice in one interval.
        for (int i = 1; i < at.size(); ++i)
            QVERIFY2(at[i] - at[i - 1] >= intervalMs * 90 / 100,
                     qPrintable(QString("passes %1 ms apart").arg(at[i] - at[i - 1])));
        QCOMPARE(hosts.stats().find(lab::Fast)->sent(), quint64(started.size()));
    }

    // Paused, no pass runs however long the interval has passed; resumed, they come again.
    void pauseStopsThePasses() {
        HostList hosts;
        hosts.add("fast", lab::Fast);
        RefreshEngine engine(hosts);
        engine.setIntervalMs(100);
        QSignalSpy started(&engine, &RefreshEngine::passStarted);
        QVERIFY(started.wait(5000));
        engine.setPaused(true);
        QVERIFY(engine.isPaused());
        engine.setIntervalMs(50); // a new interval does not start a paused refresh
        QVERIFY(engine.isPaused());
        started.clear();
        QTest::qWait(500); // ten intervals
        QCOMPARE(started.size(), 0);
        engine.setPaused(false);
        QVERIFY(!engine.isPaused());
        QVERIFY(started.wait(5000));
    }
};

QTEST_GUILESS_MAIN(TestRefreshEngine)
#include "tst_refreshengine.moc"
