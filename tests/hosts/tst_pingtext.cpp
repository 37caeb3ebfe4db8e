// The pure pieces behind the ping list: a reply's Ping text and finding a row by address.

#include "hosts/addressindex.h"
#include "hosts/pingtext.h"
#include "ping/ipstatus.h"

#include <QTest>

// Each _data slot fills a table, and QTest runs the matching slot once per row, fetching that
// row's columns by name.
class TestPingText : public QObject {
    Q_OBJECT
private slots:
    void pingText_data() {
        QTest::addColumn<int>("replies");
        QTest::addColumn<uint>("roundTrip");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        // An answered echo shows its round trip followed by "< ms", and a zero round trip is no
        // exception.
        QTest::newRow("answered") << 1 << 31u << 0 << "31< ms";
        QTest::newRow("under a millisecond") << 1 << 0u << 0 << "0< ms";
        QTest::newRow("slow") << 1 << 1999u << 0 << "1999< ms";
        // A failed echo shows what went wrong, never the zeroed record's round-trip time.
        QTest::newRow("timed out") << 0 << 0u << int(ipstatus::requestTimedOut) << "Timed out";
        QTest::newRow("net unreachable")
            << 0 << 0u << int(ipstatus::destNetUnreachable) << "Unreachable";
        QTest::newRow("host unreachable")
            << 0 << 0u << int(ipstatus::destHostUnreachable) << "Unreachable";
        QTest::newRow("protocol unreachable")
            << 0 << 0u << int(ipstatus::destProtocolUnreachable) << "Unreachable";
        QTest::newRow("port unreachable")
            << 0 << 0u << int(ipstatus::destPortUnreachable) << "Unreachable";
        QTest::newRow("ttl expired") << 0 << 0u << int(ipstatus::ttlExpiredTransit) << "No reply";
        QTest::newRow("too big") << 0 << 0u << int(ipstatus::packetTooBig) << "No reply";
        QTest::newRow("general failure") << 0 << 0u << int(ipstatus::generalFailure) << "No reply";
        // With no replies and no status, and for statuses that have no text of their own (TTL
        // expired, too big, general failure), the text falls back to "No reply".
        QTest::newRow("no status") << 0 << 0u << 0 << "No reply";
        // Here the record's round trip is not zero, yet with no replies the 42 still never shows.
        QTest::newRow("stale round trip ignored")
            << 0 << 42u << int(ipstatus::requestTimedOut) << "Timed out";
    }

    void pingText() {
        QFETCH(int, replies);
        QFETCH(uint, roundTrip);
        QFETCH(int, status);
        QFETCH(QString, expected);
        // The leading :: reaches the free function pingText, which this slot of the same name
        // would otherwise hide.
        QCOMPARE(::pingText(replies, roundTrip, status), expected);
    }

    void firstRowOfAnAddress_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("expected");
        const QStringList rows = {"10.0.0.1", "10.0.0.2", "10.0.0.1", "10.0.0.3"};
        QTest::newRow("first") << rows << "10.0.0.1" << 0;
        QTest::newRow("listed twice: the first") << rows << "10.0.0.1" << 0;
        QTest::newRow("last") << rows << "10.0.0.3" << 3;
        QTest::newRow("missing") << rows << "10.0.0.4" << -1;
        QTest::newRow("exact text only") << rows << "10.0.0.01" << -1;
        QTest::newRow("no rows") << QStringList() << "10.0.0.1" << -1;
    }

    void firstRowOfAnAddress() {
        QFETCH(QStringList, rows);
        QFETCH(QString, address);
        QFETCH(int, expected);

        // Filling the index from the whole list must give the same answers as adding rows one by
        // one below.
        AddressIndex rebuilt;
        rebuilt.rebuild(rows);
        QCOMPARE(rebuilt.firstRow(address), expected);

        AddressIndex appended; // row by row, as rows are added
        for (qsizetype i = 0; i < rows.size(); ++i)
            appended.appended(rows[i], i);
        QCOMPARE(appended.firstRow(address), expected);
        // contains() must agree with firstRow(): true exactly when a row (0 or more) is found.
        QCOMPARE(appended.contains(address), expected >= 0);
    }

    void rebuildForgetsRemovedRows() {
        AddressIndex index;
        index.rebuild({"10.0.0.1", "10.0.0.2", "10.0.0.1"});
        index.rebuild({"10.0.0.2", "10.0.0.1"}); // the first row was removed
        QCOMPARE(index.firstRow("10.0.0.1"), 1);
        QCOMPARE(index.firstRow("10.0.0.2"), 0);
        // After an empty rebuild, no address is found at all.
        index.rebuild({});
        QCOMPARE(index.firstRow("10.0.0.2"), -1);
    }
};

// QTEST_GUILESS_MAIN supplies a main() with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestPingText)
#include "tst_pingtext.moc"
