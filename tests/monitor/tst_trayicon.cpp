// TTrayIcon on its own: what it passes on to the tray and which clicks reach which event.

#include "monitor/trayicon.h"

#include <QMenu>
#include <QTest>

class TestTrayIcon : public QObject {
    Q_OBJECT
private slots:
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
        QCOMPARE(icon.systemTrayIcon()->toolTip(), expected);
    }

    void clicksReachTheirEvents_data() {
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("event");
        QTest::newRow("left") << int(QSystemTrayIcon::Trigger) << "click";
        QTest::newRow("double") << int(QSystemTrayIcon::DoubleClick) << "double";
        QTest::newRow("right") << int(QSystemTrayIcon::Context) << "right";
        QTest::newRow("middle") << int(QSystemTrayIcon::MiddleClick) << "";
    }

    void clicksReachTheirEvents() {
        QFETCH(int, reason);
        QFETCH(QString, event);
        TTrayIcon icon;
        QStringList seen;
        icon.OnClick = [&](QObject *sender) { seen << "click" << (sender == &icon ? "" : "?"); };
        icon.OnDblClick = [&](QObject *) {
            seen << "double"
                 << "";
        };
        icon.OnRightClick = [&](QObject *) {
            seen << "right"
                 << "";
        };
        emit icon.systemTrayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(seen, event.isEmpty() ? QStringList() : QStringList({event, ""}));

        TTrayIcon unassigned; // an unassigned event is simply skipped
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
        QVERIFY(icon.systemTrayIcon()->isVisible());
        icon.SetActive(false);
        QVERIFY(!icon.systemTrayIcon()->isVisible());
    }
};

QTEST_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"
