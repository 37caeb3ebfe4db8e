#include "about/systeminfo.h"

#include <QTest>

class TestSystemInfo : public QObject {
    Q_OBJECT
private slots:
    void memoryText_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("grouped") << "en_US" << quint64(130612) * 1024 << "130,612 KB";
        QTest::newRow("part of a kilobyte is dropped") << "en_US" << quint64(2047) << "1 KB";
        QTest::newRow("under a thousand") << "en_US" << quint64(999) * 1024 << "999 KB";
        QTest::newRow("locale separator") << "de_DE" << quint64(16318592) * 1024 << "16.318.592 KB";
        QTest::newRow("unknown") << "en_US" << quint64(0) << "0 KB";
    }

    void memoryText() {
        QFETCH(QString, locale);
        QFETCH(quint64, bytes);
        QFETCH(QString, expected);
        QLocale l(locale);
        l.setNumberOptions(QLocale::OmitGroupSeparator); // the text groups whatever the setting
        QCOMPARE(PhysicalMemoryText(bytes, l), expected);
    }

    void machineHasMemory() { QVERIFY(TotalPhysicalMemory() > 0); }
};

QTEST_GUILESS_MAIN(TestSystemInfo)
#include "tst_systeminfo.moc"
