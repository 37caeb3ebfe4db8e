// The row icons and the words that say the same for screen readers and tool tips.

#include "monitor/stateicons.h"

#include <QTest>

// Each row pairs one HostState with the exact word that stateWord must give for it, so any change
// of wording or case fails here.
class TestStateIcons : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs stateWords once for each row added here, and names that run after the row.
    void stateWords_data() {
        QTest::addColumn<HostState>("state");
        QTest::addColumn<QString>("word");
        QTest::newRow("not measured") << HostState::NotMeasured << "Not measured yet";
        QTest::newRow("good") << HostState::Good << "Good";
        QTest::newRow("slow") << HostState::Slow << "Slow";
        QTest::newRow("very slow") << HostState::VerySlow << "Very slow";
        QTest::newRow("lossy") << HostState::Lossy << "Lossy";
        QTest::newRow("down") << HostState::Down << "Down";
    }

    void stateWords() {
        QFETCH(HostState, state);
        QFETCH(QString, word);
        QCOMPARE(stateWord(state), word);
    }
};

QTEST_MAIN(TestStateIcons)
#include "tst_stateicons.moc"
