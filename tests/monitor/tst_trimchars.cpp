/*
 * Checks TrimChars(set, text) row by row: each row gives a set of characters, a text and the
 * expected result, and trim() compares them. The rows show that only characters in the set are
 * cut, and only at the two ends. Inner runs stay, a text made only of set characters becomes
 * empty, and an empty set leaves the text as it was.
 */
#include "monitor/trimchars.h"

#include <QTest>

class TestTrimChars : public QObject {
    Q_OBJECT
private slots:
    void trim_data() {
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("spaces around") << " "
                                       << "  10.0.0.1  "
                                       << "10.0.0.1";
        QTest::newRow("inner spaces stay") << " "
                                           << " My  Server "
                                           << "My  Server";
        QTest::newRow("only spaces") << " "
                                     << "   "
                                     << "";
        QTest::newRow("empty") << " "
                               << ""
                               << "";
        // A tab is not in the set " ", so it stays at both ends.
        QTest::newRow("tabs are not spaces") << " "
                                             << "\thost\t"
                                             << "\thost\t";
        // Both '-' and '_' are cut from either end, in any mix, until a character outside the set
        // is met.
        QTest::newRow("several characters") << "-_"
                                            << "_-host-_"
                                            << "host";
        QTest::newRow("empty set") << ""
                                   << " host "
                                   << " host ";
    }

    void trim() {
        QFETCH(QString, set);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TrimChars(set, text), expected);
    }
};

// Runs on a QCoreApplication with no widgets, since TrimChars only takes strings.
QTEST_GUILESS_MAIN(TestTrimChars)
#include "tst_trimchars.moc"
