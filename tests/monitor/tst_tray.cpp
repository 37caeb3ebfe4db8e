// The window in the tray, on a real X display with a real notification area (trayer): see
// with-tray.sh. The clicks on the icon are real X events, made with xdotool.

#include "about/splash.h"
#include "monitor/bannermenu.h"
#include "monitor/stateicons.h"
#include "monitor/trayicon.h"
#include "monitor/zolpingfrm.h"
#include "ping/ping.h"
#include "store/registry.h"
#include "store/store.h"
#include "tests/netlab/labhosts.h"

#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include <signal.h>

namespace {

// A real click of `button` (1 left, 3 right) at a point of the screen.
void clickAt(const QPoint &point, int button) {
    QCOMPARE(QProcess::execute("xdotool",
                               {"mousemove", "--sync", QString::number(point.x()),
                                QString::number(point.y()), "click", QString::number(button)}),
             0);
}

} // namespace

class TestTray : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;
    std::unique_ptr<TZolPingFrm> m_frm;
    QProcess m_tray; // the tray that replaces with-tray.sh's

    QPoint iconCentre() {
        const QRect area = m_frm->TrayIcon1->systemTrayIcon()->geometry();
        return area.center();
    }

    void toTray() {
        m_frm->MinimizeToTray2->trigger();
        QVERIFY(!m_frm->isVisible());
        QVERIFY(m_frm->TrayIcon1->Active());
        // The icon is in the tray once the tray has given it a place: with-tray.sh's tray is
        // at the top right, and an icon not taken in yet sits at the screen's origin.
        QTRY_VERIFY(!m_frm->TrayIcon1->systemTrayIcon()->geometry().isEmpty() &&
                    m_frm->TrayIcon1->systemTrayIcon()->geometry().topLeft() != QPoint(0, 0));
    }

    // Right click on the icon; the tray menu comes up at the cursor.
    void openTrayMenu() {
        clickAt(iconCentre(), 3);
        QTRY_VERIFY(m_frm->PopupMenu2->isVisible());
    }

    void choose(QAction *action) {
        const QRect area = m_frm->PopupMenu2->actionGeometry(action);
        clickAt(m_frm->PopupMenu2->mapToGlobal(area.center()), 1);
    }

private slots:
    void initTestCase() {
        if (!lab::Active())
            QSKIP("needs the private test network: run through tests/netlab/lab.sh");
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        QTRY_VERIFY_WITH_TIMEOUT(TTrayIcon::Available(), 10000);
        m_frm = std::make_unique<TZolPingFrm>();
        m_frm->Restored = 1; // the splash has its own tests
        m_frm->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frm.get()));
        m_frm->Restored = 0; // as on a first start: the return must not bring the splash
    }

    void cleanupTestCase() {
        m_frm.reset();
        if (m_tray.state() != QProcess::NotRunning) {
            m_tray.terminate();
            m_tray.waitForFinished();
        }
    }

    void iconAndItsMenu() {
        QCOMPARE(m_frm->TrayIcon1->ToolTip(), QString("Zol Ping "));
        QVERIFY(!m_frm->TrayIcon1->Active());
        toTray();

        clickAt(iconCentre(), 1); // the left button does nothing
        QTest::qWait(300);
        QVERIFY(!m_frm->PopupMenu2->isVisible());
        QVERIFY(!m_frm->isVisible());

        openTrayMenu();
        QCOMPARE(m_frm->PopupMenu2->actions().size(), 4); // separators around the two entries
        QCOMPARE(m_frm->ActivateZol1->text(), QString("Activate Zol"));
        QCOMPARE(m_frm->Close1->text(), QString("Close"));
        QVERIFY(m_frm->PopupMenu2->geometry().contains(QCursor::pos()));
    }

    void activateBringsTheWindowBackWithoutTheSplash() {
        QVERIFY(m_frm->PopupMenu2->isVisible());
        choose(m_frm->ActivateZol1);
        QTRY_VERIFY(m_frm->isVisible());
        QCOMPARE(m_frm->Restored, 1);
        QVERIFY(!m_frm->TrayIcon1->Active());
        QVERIFY(m_frm->findChildren<TAboutfrm *>().isEmpty());
        QVERIFY(!m_frm->TrayIcon1->systemTrayIcon()->isVisible());
    }

    void refreshGoesOnInTheTray() {
        m_frm->RequestAdd(lab::Fast);
        m_frm->ListView1->topLevelItem(0)->setText(2, "0");
        m_frm->PingTimer->setInterval(100);
        toTray();
        QTRY_VERIFY(m_frm->ListView1->topLevelItem(0)->text(2).endsWith("< ms"));
    }

    void noticesWhenAHostGoesDownAndComesBack() {
        m_frm->PingTimer->stop();
        m_frm->RepeatPing->SetTimeout(200);
        m_frm->Edit2->setText("Flaky");
        m_frm->RequestAdd(lab::Flaky2);
        QVERIFY(m_frm->TrayIcon1->Active());
        QVERIFY(QSystemTrayIcon::supportsMessages());
        QSignalSpy notices(m_frm.get(), &TZolPingFrm::noticeShown);

        QVERIFY(lab::SetAnswering("flaky2", false));
        for (int pass = 0; pass < 5; ++pass) // down after the third; one notice only
            m_frm->PingTimerTimer();
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), QString("Server down"));
        QVERIFY(notices[0][1].toString().contains("Flaky (198.18.0.17)"));

        QVERIFY(lab::SetAnswering("flaky2", true));
        m_frm->PingTimerTimer();
        m_frm->PingTimerTimer();
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices[1][0].toString(), QString("Server back"));
        QCOMPARE(m_frm->TrayIcon1->ToolTip(), QString("Zol Ping ")); // the tool tip stays
    }

    // Asked for, slow and loss notices come in the tray too, each once.
    void slowAndLossNotices() {
        QVERIFY(m_frm->TrayIcon1->Active());
        UserSettings settings;
        settings.slowNotices = true;
        settings.slowPasses = 2;
        settings.lossNotices = true;
        settings.lossPercent = 10;
        m_frm->setAlertSettings(settings);
        m_frm->RepeatPing->SetTimeout(1000);
        m_frm->hostList().remove(lab::Flaky2); // counted anew
        m_frm->hostList().add("Flaky", lab::Flaky2);
        m_frm->hostList().add("Late", lab::Late);
        QSignalSpy notices(m_frm.get(), &TZolPingFrm::noticeShown);

        QVERIFY(lab::SetAnswering("flaky2", false));
        m_frm->PingTimerTimer();
        m_frm->PingTimerTimer(); // Late slow twice; Flaky losing 2 of 10
        QVERIFY(lab::SetAnswering("flaky2", true));
        m_frm->PingTimerTimer();
        m_frm->PingTimerTimer();
        QStringList titles;
        for (const QList<QVariant> &notice : notices)
            titles.append(notice[0].toString());
        titles.sort();
        QCOMPARE(titles, QStringList({"Server losing echoes", "Server slow"}));
        for (const QList<QVariant> &notice : notices) {
            const QString message = notice[1].toString();
            QVERIFY2(message.startsWith(
                         QString("Late (%1) took 100 ms or longer 2 times").arg(lab::Late)) ||
                         message ==
                             QString("Flaky (%1) lost 2 of its last 10 echoes.").arg(lab::Flaky2),
                     qPrintable(message));
        }
        m_frm->hostList().remove(lab::Late);
        m_frm->setAlertSettings(UserSettings());
        m_frm->RepeatPing->SetTimeout(200);
    }

    // Asked for, the icon in the tray is the worst state's row icon, and its tool tip counts.
    void theIconShowsTheWorstState() {
        QVERIFY(m_frm->TrayIcon1->Active());
        const qint64 programIcon = m_frm->TrayIcon1->Icon().cacheKey();
        UserSettings settings;
        settings.trayShowsWorstState = true;
        m_frm->setAlertSettings(settings);
        // Flaky lost echoes in the test before: lossy for a while yet.
        QCOMPARE(m_frm->TrayIcon1->Icon().cacheKey(), stateIcon(HostState::Lossy).cacheKey());
        QCOMPARE(m_frm->TrayIcon1->ToolTip(), QString("Zol Ping: 1 lossy"));

        QVERIFY(lab::SetAnswering("flaky2", false));
        for (int pass = 0; pass < 3; ++pass)
            m_frm->PingTimerTimer();
        QVERIFY(lab::SetAnswering("flaky2", true));
        QCOMPARE(m_frm->TrayIcon1->Icon().cacheKey(), stateIcon(HostState::Down).cacheKey());
        QCOMPARE(m_frm->TrayIcon1->systemTrayIcon()->toolTip(), QString("Zol Ping: 1 down"));
        // The tray shows it: the down icon's red, where the icon is.
        const auto redPixels = [this] {
            const QRect area = m_frm->TrayIcon1->systemTrayIcon()->geometry();
            const QImage shot = QGuiApplication::primaryScreen()
                                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                    .toImage();
            int red = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    red += c.red() > 150 && c.green() < 90 && c.blue() < 90;
                }
            return red;
        };
        QTRY_VERIFY(redPixels() > 10);

        m_frm->setAlertSettings(UserSettings()); // off: the program's icon and tool tip again
        QCOMPARE(m_frm->TrayIcon1->Icon().cacheKey(), programIcon);
        QCOMPARE(m_frm->TrayIcon1->ToolTip(), QString("Zol Ping "));
        QTRY_COMPARE(redPixels(), 0);
    }

    void theTrayGoesAwayWhileTheWindowIsInIt() {
        toTray();
        const int tray = qEnvironmentVariableIntValue("ZOLPING_TRAY_PID");
        QVERIFY(tray > 0);
        QCOMPARE(::kill(pid_t(tray), SIGTERM), 0);
        // No way back through an icon: the window comes back by itself, as "Activate Zol"
        // would bring it.
        QTRY_VERIFY_WITH_TIMEOUT(m_frm->isVisible(), 10000);
        QVERIFY(!TTrayIcon::Available());
        QVERIFY(!m_frm->TrayIcon1->Active());
        QCOMPARE(m_frm->Restored, 1);
        QVERIFY(m_frm->findChildren<TAboutfrm *>().isEmpty());

        // A tray again: the window goes into it as before.
        m_tray.setStandardOutputFile(QProcess::nullDevice());
        m_tray.setStandardErrorFile(QProcess::nullDevice());
        m_tray.start("trayer",
                     {"--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                      "24", "--SetDockType", "true", "--transparent", "false"});
        QVERIFY(m_tray.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(TTrayIcon::Available(), 10000);
        toTray();
    }

    void closeFromTheTray() {
        // A geometry the window does not have: closing from the tray must not replace it.
        Store(Store::defaultFilePath()).SaveGeometry(999, 888, 7, 6);
        openTrayMenu();
        QSignalSpy closed(m_frm.get(), &TZolPingFrm::closed);
        choose(m_frm->Close1);
        QTRY_COMPARE(closed.size(), 1);
        QVERIFY(!m_frm->TrayIcon1->Active());
        QVERIFY(!m_frm->TrayIcon1->systemTrayIcon()->isVisible());
        Registry registry(Store::defaultFilePath());
        registry.OpenKey(Store::keyPath(Store::GeometryKeyName), false);
        QCOMPARE(registry.ReadString("Width"), QString("999"));
        QCOMPARE(registry.ReadString("Left"), QString("7"));
    }
};

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
