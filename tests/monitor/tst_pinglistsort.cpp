// The ping list's sort keys and the stored text of its sort order.

#include "monitor/pinglistsort.h"

#include <QLocale>
#include <QTest>

// Exercises the free functions behind the sort: address and name comparison, the ping column's
// key, and parsing and writing the stored sort order.
class TestPingListSort : public QObject {
    Q_OBJECT

private slots:
    // Names sort by the user's language; under "C" (the test run's) only case is set aside.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void addresses_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second"); // comes after `first`
        QTest::newRow("by number, not text") << "9.0.0.1"
                                             << "10.0.0.1";
        QTest::newRow("last part by number") << "198.18.0.9"
                                             << "198.18.0.10";
        // Read as a signed byte, 128 would become -128 and sort before 127.
        QTest::newRow("bytes unsigned") << "127.255.255.255"
                                        << "128.0.0.1";
        QTest::newRow("IPv4 before IPv6") << "255.255.255.254"
                                          << "::1";
        QTest::newRow("IPv6 by bytes, not text") << "fd5a:1::9"
                                                 << "fd5a:1::10";
        // The high byte 0xfd would be negative if taken as signed and would wrongly come before
        // 0x7f.
        QTest::newRow("IPv6 high byte unsigned") << "7fff::1"
                                                 << "fd5a:1::10";
        QTest::newRow("no zone before a zone") << "fe80::1"
                                               << "fe80::1%lo";
        QTest::newRow("an address before a text that is none") << "fd5a:1::10"
                                                               << "game.lab";
    }

    // Checking both directions and self-equality catches a comparison that ignores argument order
    // or always gives the same sign.
    void addresses() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QVERIFY(compareAddresses(first, second) < 0);
        QVERIFY(compareAddresses(second, first) > 0);
        QCOMPARE(compareAddresses(first, first), 0);
    }

    void names_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("case aside") << "alpha"
                                    << "Bravo";
        // The numbers are compared by value (2 before 10) while case is set aside. As plain text,
        // "10" would sort before "2".
        QTest::newRow("numbers by value") << "Server 2"
                                          << "server 10";
        QTest::newRow("accents beside their letter") << "Émile"
                                                     << "Fabien";
    }

    void names() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QVERIFY(compareNames(first, second) < 0);
        QVERIFY(compareNames(second, first) > 0);
    }

    void pingTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rank");
        QTest::addColumn<uint>("roundTripMs");
        // The ping column shows a time as "<n>< ms", and that text alone ranks as Measured. A bare
        // "0" means not measured yet, whereas "0< ms" is a measured zero.
        QTest::newRow("a time") << "31< ms" << int(PingSortKey::Measured) << 31u;
        QTest::newRow("no time at all") << "0< ms" << int(PingSortKey::Measured) << 0u;
        QTest::newRow("the longest") << "4000< ms" << int(PingSortKey::Measured) << 4000u;
        QTest::newRow("timed out") << "Timed out" << int(PingSortKey::Failed) << 0u;
        QTest::newRow("unreachable") << "Unreachable" << int(PingSortKey::Failed) << 0u;
        QTest::newRow("no reply") << "No reply" << int(PingSortKey::Failed) << 0u;
        QTest::newRow("not measured yet") << "0" << int(PingSortKey::NotMeasured) << 0u;
    }

    void pingTexts() {
        QFETCH(QString, text);
        QFETCH(int, rank);
        QFETCH(uint, roundTripMs);
        const PingSortKey key = pingSortKey(text);
        QCOMPARE(int(key.rank), rank);
        // Only a Measured key carries a time, so the other rows' roundTripMs is not compared.
        if (key.rank == PingSortKey::Measured)
            QCOMPARE(key.roundTripMs, roundTripMs);
    }

    void storedText_data() {
        QTest::addColumn<QString>("text");
        // The empty text stands for unsorted, column -1. Only the exact form "<Column name>
        // ascending|descending", with one blank and a lowercase order word, parses; a column given
        // as a number does not.
        QTest::addColumn<int>("column"); // -2: not a sort order
        QTest::addColumn<Qt::SortOrder>("order");
        QTest::newRow("unsorted") << "" << -1 << Qt::AscendingOrder;
        QTest::newRow("Name ascending") << "Name ascending" << 0 << Qt::AscendingOrder;
        QTest::newRow("Ip descending") << "Ip descending" << 1 << Qt::DescendingOrder;
        QTest::newRow("Ping ascending") << "Ping ascending" << 2 << Qt::AscendingOrder;
        QTest::newRow("a blank too many") << "Ping  ascending" << -2 << Qt::AscendingOrder;
        QTest::newRow("a number") << "2 ascending" << -2 << Qt::AscendingOrder;
        QTest::newRow("capital order") << "Ping Ascending" << -2 << Qt::AscendingOrder;
    }

    void storedText() {
        QFETCH(QString, text);
        QFETCH(int, column);
        QFETCH(Qt::SortOrder, order);
        const std::optional<PingListSort> sort = parseSortSetting(text);
        if (column == -2) {
            QVERIFY(!sort);
            return;
        }
        QVERIFY(sort);
        QCOMPARE(*sort, (PingListSort{column, order}));
        // The text written back from the parsed order must equal the input, so the empty text and
        // {-1, Ascending} map onto each other both ways.
        QCOMPARE(sortSettingText(*sort), text);
    }
};

// No widgets are built here, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestPingListSort)
#include "tst_pinglistsort.moc"
