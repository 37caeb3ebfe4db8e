// The host list: its entries in order, its own operations and the signals that tell whoever
// shows it, and what an echo records.

#include "hosts/hostlist.h"
#include "ping/ipstatus.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Every echo time in this file is derived from this one fixed UTC instant, so logged times compare
// exactly. For example, echo 2 of a helper lands at 12:00:12.
const QDateTime start(QDate(2024, 3, 1), QTime(12, 0, 0), Qt::UTC);

// A list of the given addresses, named after their places: "host 0", "host 1", ...
void fill(HostList &list, const QStringList &addresses) {
    // Names come from the position in `addresses`, not from the list's current size. Filling a
    // list that already has rows therefore starts again at "host 0", which is why addManyAtOnce
    // numbers its batch names itself.
    for (qsizetype i = 0; i < addresses.size(); ++i)
        list.add(QStringLiteral("host %1").arg(i), addresses[i]);
}

// Reads the names row by row through name(row), so the result is in row order and lines up with
// addresses().
QStringList namesOf(const HostList &list) {
    QStringList names;
    for (qsizetype row = 0; row < list.size(); ++row)
        names.append(list.name(row));
    return names;
}

// One answered echo: one reply with the success status, stamped `echo` × 6 s after `start`. Echo
// 3, for example, is stamped 12:00:18.
HostList::EchoRecord answered(HostList &list, const QString &address, quint32 ms, int echo = 0) {
    return list.recordEcho(address, 1, ms, int(ipstatus::success), start.addSecs(6 * echo));
}

// One unanswered echo: zero replies, zero round trip and the timeout status, on the same 6 s grid
// as `answered`.
HostList::EchoRecord timedOut(HostList &list, const QString &address, int echo = 0) {
    return list.recordEcho(address, 0, 0, int(ipstatus::requestTimedOut), start.addSecs(6 * echo));
}

} // namespace

// Lets HostState serve as a QTest data column and travel through QVariant in recordEcho_data.
Q_DECLARE_METATYPE(HostState)

class TestHostList : public QObject {
    Q_OBJECT
private slots:
    // Three single adds, the third repeating the first address. A duplicate becomes a row of its
    // own, and each add emits added once with the new row and a count of 1.
    void addKeepsTheOrderAndListsTwice() {
        HostList list;
        QSignalSpy added(&list, &HostList::added);
        QVERIFY(list.isEmpty());
        fill(list, {"10.0.0.1", "10.0.0.2", "10.0.0.1"});
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.addresses(), (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.1"}));
        QCOMPARE(namesOf(list), (QStringList{"host 0", "host 1", "host 2"}));
        QCOMPARE(added.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(added[i][0].value<qsizetype>(), qsizetype(i));
            QCOMPARE(added[i][1].value<qsizetype>(), qsizetype(1));
        }
        QCOMPARE(list.firstRow("10.0.0.1"), 0);
        QCOMPARE(list.firstRow("10.0.0.2"), 1);
        QVERIFY(list.contains("10.0.0.2"));
        QVERIFY(!list.contains("10.0.0.02")); // exact text
        QCOMPARE(list.firstRow("10.0.0.3"), -1);
    }

    // A start or an import adds thousands at once: one signal, the same list as one by one.
    void addManyAtOnce_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("batch");

        QTest::newRow("to an empty list") << QStringList() << QStringList{"10.0.0.1", "10.0.0.2"};
        QTest::newRow("after others, one listed already and one twice in the batch")
            << QStringList{"10.0.0.1"} << QStringList{"10.0.0.2", "10.0.0.1", "10.0.0.2"};
        QTest::newRow("an empty batch") << QStringList{"10.0.0.1"} << QStringList();
    }
    // Builds the same final content twice, once by single adds and once by one batch add on top of
    // `before`. The batched list must then match in order, names and every firstRow answer.
    void addManyAtOnce() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, batch);
        HostList oneByOne, batched;
        fill(oneByOne, before + batch);
        fill(batched, before);
        QList<HostList::Entry> entries;
        for (qsizetype i = 0; i < batch.size(); ++i)
            entries.append({QStringLiteral("host %1").arg(before.size() + i), batch[i]});
        QSignalSpy added(&batched, &HostList::added);
        batched.add(entries);

        QCOMPARE(batched.addresses(), oneByOne.addresses());
        QCOMPARE(namesOf(batched), namesOf(oneByOne));
        for (const QString &address : before + batch)
            QCOMPARE(batched.firstRow(address), oneByOne.firstRow(address));
        // An empty batch must emit nothing. Otherwise exactly one added signal carries the first
        // new row and the batch size, for example (1, 3) in the second row.
        if (batch.isEmpty()) {
            QCOMPARE(added.size(), 0);
            return;
        }
        QCOMPARE(added.size(), 1);
        QCOMPARE(added[0][0].value<qsizetype>(), before.size());
        QCOMPARE(added[0][1].value<qsizetype>(), batch.size());
    }

    void remove_data() {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("leftNames");
        QTest::addColumn<QList<int>>("removedRows"); // as signalled, in that order

        const QStringList three = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
        QTest::newRow("the only one") << QStringList{"10.0.0.1"} << "10.0.0.1" << QStringList()
                                      << QStringList() << QList<int>{0};
        QTest::newRow("first of three")
            << three << "10.0.0.1" << QStringList{"10.0.0.2", "10.0.0.3"}
            << QStringList{"host 1", "host 2"} << QList<int>{0};
        QTest::newRow("middle") << three << "10.0.0.2" << QStringList{"10.0.0.1", "10.0.0.3"}
                                << QStringList{"host 0", "host 2"} << QList<int>{1};
        // Both rows of the duplicated address go. They are signalled from the higher row down, 2
        // then 0, and the names left are those of rows 1 and 3.
        QTest::newRow("listed twice: both, the higher first")
            << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.1", "10.0.0.3"} << "10.0.0.1"
            << QStringList{"10.0.0.2", "10.0.0.3"} << QStringList{"host 1", "host 3"}
            << QList<int>{2, 0};
        QTest::newRow("not listed: nothing")
            << three << "10.0.0.4" << three << QStringList{"host 0", "host 1", "host 2"}
            << QList<int>();
        QTest::newRow("exact text only")
            << three << "10.0.0.01" << three << QStringList{"host 0", "host 1", "host 2"}
            << QList<int>();
        QTest::newRow("empty list")
            << QStringList() << "10.0.0.1" << QStringList() << QStringList() << QList<int>();
    }

    void remove() {
        QFETCH(QStringList, addresses);
        QFETCH(QString, address);
        QFETCH(QStringList, left);
        QFETCH(QStringList, leftNames);
        QFETCH(QList<int>, removedRows);

        HostList list;
        fill(list, addresses);
        // Every row gets one answered echo first, so there are stats and log entries to check
        // after the removal. For the duplicated address the two echoes land in one stats record.
        for (qsizetype i = 0; i < addresses.size(); ++i)
            answered(list, addresses[i], 10);
        QSignalSpy removed(&list, &HostList::removed);
        // Each signal comes once the list is as it stays.
        QStringList seen;
        // The slot copies the addresses at each removed signal, so after the call `seen` holds
        // what the last notified listener saw. Comparing it with `left` checks that the list had
        // reached its final state by then.
        connect(&list, &HostList::removed, this,
                [&](qsizetype, const QString &) { seen = list.addresses(); });

        list.remove(address);

        QCOMPARE(list.addresses(), left);
        QCOMPARE(namesOf(list), leftNames);
        QCOMPARE(removed.size(), removedRows.size());
        for (qsizetype i = 0; i < removed.size(); ++i) {
            // Rows must come in the listed order, and every signal carries the removed address as
            // its second argument.
            QCOMPARE(removed[i][0].value<qsizetype>(), qsizetype(removedRows[i]));
            QCOMPARE(removed[i][1].toString(), address);
        }
        if (!removedRows.isEmpty())
            QCOMPARE(seen, left);
        // What is left is found where it now stands; what went is forgotten.
        for (qsizetype row = left.size() - 1; row >= 0; --row)
            QCOMPARE(list.firstRow(left[row]), left.indexOf(left[row]));
        // Membership and the stats record must both follow whether the address survived. Removing
        // a duplicated address drops both rows, so both checks expect false.
        QCOMPARE(list.contains(address), left.contains(address));
        QCOMPARE(list.stats().find(address) != nullptr, left.contains(address));
        for (const QString &kept : left)
            QVERIFY(list.stats().find(kept));
        // The log is the record of what was sent: it keeps every echo.
        QCOMPARE(list.log().size(), addresses.size());
    }

    void removeByAnEntryOfItsOwn() {
        HostList list;
        fill(list, {"10.0.0.1", "10.0.0.2", "10.0.0.1"});
        list.remove(list.address(2)); // a reference into the entries that go
        QCOMPARE(list.addresses(), QStringList{"10.0.0.2"});
    }

    // clear drops the rows and the stats and emits cleared exactly once, while the one echo
    // already logged stays in the log.
    void clearForgetsAllButTheLog() {
        HostList list;
        fill(list, {"10.0.0.1", "10.0.0.2"});
        answered(list, "10.0.0.1", 10);
        QSignalSpy cleared(&list, &HostList::cleared);
        list.clear();
        QCOMPARE(cleared.size(), 1);
        QVERIFY(list.isEmpty());
        QVERIFY(list.addresses().isEmpty());
        QVERIFY(!list.contains("10.0.0.1"));
        QCOMPARE(list.stats().size(), 0);
        QCOMPARE(list.log().size(), 1);
        // Filled again, it finds its rows from the start.
        fill(list, {"10.0.0.2"});
        // After clear, row lookup must not keep any old position: the first new entry is found at
        // row 0.
        QCOMPARE(list.firstRow("10.0.0.2"), 0);
    }

    // Each row gives replies and round trip as reported, the status, the text shown for the echo,
    // the log's result text and the state after that single echo.
    void recordEcho_data() {
        QTest::addColumn<int>("replies");
        QTest::addColumn<uint>("roundTrip");
        QTest::addColumn<uint>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<HostState>("state");

        QTest::newRow("answered") << 1 << 31u << ipstatus::success << "31< ms"
                                  << "ok" << HostState::Good;
        // 150 ms shows as Slow where 31 ms is Good, in line with the 100 ms Slow threshold in the
        // stats tests.
        QTest::newRow("answered slowly") << 1 << 150u << ipstatus::success << "150< ms"
                                         << "ok" << HostState::Slow;
        QTest::newRow("timed out") << 0 << 0u << ipstatus::requestTimedOut << "Timed out"
                                   << "Timed out" << HostState::Lossy;
        QTest::newRow("unreachable") << 0 << 0u << ipstatus::destHostUnreachable << "Unreachable"
                                     << "Unreachable" << HostState::Lossy;
        // Any status other than the timeout and unreachable ones shows as "No reply". Every
        // failure leaves a fresh host Lossy, since one echo is short of down-after.
        QTest::newRow("anything else") << 0 << 0u << ipstatus::generalFailure << "No reply"
                                       << "No reply" << HostState::Lossy;
    }

    void recordEcho() {
        QFETCH(int, replies);
        QFETCH(uint, roundTrip);
        QFETCH(uint, status);
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QFETCH(HostState, state);

        HostList list;
        list.add("Home", "10.0.0.1");
        list.add("Work", "10.0.0.2");
        QSignalSpy recorded(&list, &HostList::echoRecorded);
        // The echo is for the second entry, so its row is 1. Change stays None because one echo
        // can never reach down-after.
        const HostList::EchoRecord echo =
            list.recordEcho("10.0.0.2", replies, roundTrip, int(status), start);

        QCOMPARE(echo.row, 1);
        QCOMPARE(echo.address, QString("10.0.0.2"));
        QCOMPARE(echo.text, text);
        QCOMPARE(echo.state, state);
        QCOMPARE(echo.change, HostStats::Change::None);
        QCOMPARE(recorded.size(), 1);
        const auto signalled = recorded[0][0].value<HostList::EchoRecord>();
        QCOMPARE(signalled.row, echo.row);
        QCOMPARE(signalled.text, echo.text);
        QCOMPARE(signalled.state, echo.state);

        // Only the echoed address gets a stats record. The log entry takes its name from the
        // matching entry, "Work" here.
        QCOMPARE(list.stats().size(), 1);
        QCOMPARE(list.stats().find("10.0.0.2")->sent(), 1u);
        QCOMPARE(list.log().size(), 1);
        const PingLogEntry entry = list.log().at(0);
        QCOMPARE(entry.when, start);
        QCOMPARE(entry.name, QString("Work"));
        QCOMPARE(entry.address, QString("10.0.0.2"));
        QCOMPARE(entry.answered, replies > 0);
        QCOMPARE(entry.result, logged);
        // The logged round trip is only checked for answers, because a failure's round trip is
        // whatever was passed in.
        if (replies > 0)
            QCOMPARE(entry.roundTripMs, roundTrip);
    }

    // An echo for an address not listed yields row -1 and empty text, and leaves no signal, no
    // stats and no log entry.
    void anUnlistedAddressIsNotMeasured() {
        HostList list;
        list.add("Home", "10.0.0.1");
        QSignalSpy recorded(&list, &HostList::echoRecorded);
        const HostList::EchoRecord echo = answered(list, "10.0.0.9", 5);
        QCOMPARE(echo.row, -1);
        QVERIFY(echo.text.isEmpty());
        QCOMPARE(recorded.size(), 0);
        QCOMPARE(list.stats().size(), 0);
        QCOMPARE(list.log().size(), 0);
    }

    void anAddressListedTwiceIsShownByItsFirstEntry() {
        HostList list;
        list.add("First", "10.0.0.1");
        list.add("Other", "10.0.0.2");
        list.add("Second", "10.0.0.1");
        QCOMPARE(answered(list, "10.0.0.1", 5).row, 0);
        QCOMPARE(answered(list, "10.0.0.1", 6, 1).row, 0);
        QCOMPARE(list.stats().size(), 1); // one record for both entries
        QCOMPARE(list.stats().find("10.0.0.1")->sent(), 2u);
        QCOMPARE(list.log().at(1).name, QString("First"));
    }

    // Runs downAfter + 2 timeouts through the helper, one more timeout directly and then two
    // answers. That makes downAfter + 5 echoes, while `changes` collects only downAfter + 4 of
    // them, skipping the direct one. With downAfter 3 the expected list reads None, None,
    // WentDown, None, None, CameBack, None.
    void aNoticeIsDueOncePerChange() {
        HostList list;
        list.add("Game", "10.0.0.1");
        QSignalSpy recorded(&list, &HostList::echoRecorded);
        QList<HostStats::Change> changes;
        int echo = 0;
        for (int i = 0; i < HostStats::downAfter + 2; ++i)
            changes.append(timedOut(list, "10.0.0.1", echo++).change);
        const HostList::EchoRecord down = list.recordEcho(
            "10.0.0.1", 0, 0, int(ipstatus::requestTimedOut), start.addSecs(6 * echo++));
        QCOMPARE(down.state, HostState::Down);
        changes.append(answered(list, "10.0.0.1", 20, echo++).change);
        changes.append(answered(list, "10.0.0.1", 20, echo++).change);

        QList<HostStats::Change> expected(HostStats::downAfter + 4, HostStats::Change::None);
        // Index downAfter - 1 is the downAfter-th straight failure. Index downAfter + 2 is the
        // first answer in `changes`, because the direct timeout is not in that list.
        expected[HostStats::downAfter - 1] = HostStats::Change::WentDown;
        expected[HostStats::downAfter + 2] = HostStats::Change::CameBack;
        QCOMPARE(changes, expected);
        // The signal says the same as the answer.
        QCOMPARE(recorded.size(), HostStats::downAfter + 5);
        // The signals include the direct echo but it comes later, so signal index downAfter - 1 is
        // still the one that went down.
        QCOMPARE(recorded[HostStats::downAfter - 1][0].value<HostList::EchoRecord>().change,
                 HostStats::Change::WentDown);
    }
};

// Runs without a GUI application, since the list is exercised only through its methods and
// signals.
QTEST_GUILESS_MAIN(TestHostList)
#include "tst_hostlist.moc"
