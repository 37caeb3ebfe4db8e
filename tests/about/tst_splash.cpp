/*
 * Checks the splash window: its borderless 266 by 266 layout with two shadowed titles, that it
 * opens centred, that its three-second timer closes it, and that closing it any other way stops
 * that timer.
 */
#include "about/effectlabel.h"
#include "about/splash.h"

#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

class TestSplash : public QObject {
    Q_OBJECT
private slots:
    void looksAsDescribed() {
        TAboutfrm splash;
        QCOMPARE(splash.windowTitle(), QStringLiteral("About"));
        QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(splash.size(), QSize(266, 266));
        QCOMPARE(splash.findChild<QFrame *>("Panel1")->geometry(), QRect(0, 0, 266, 266));
        QCOMPARE(splash.findChild<QLabel *>("Image1")->geometry(), QRect(0, 0, 266, 266));
        QVERIFY(!splash.Image1->pixmap().isNull());

        auto *lab = splash.findChild<EffectLabel *>("Lab");
        auto *lab1 = splash.findChild<EffectLabel *>("lab1");
        QVERIFY(lab && lab1);
        QCOMPARE(lab->geometry(), QRect(56, 24, 153, 49));
        QCOMPARE(lab->text(), QStringLiteral("Zol Software"));
        QCOMPARE(lab1->geometry(), QRect(80, 88, 121, 57));
        QCOMPARE(lab1->text(), QStringLiteral("Zol Ping"));
        // Both titles share a 10-pixel shadow and a 29-pixel font before any fitting.
        for (EffectLabel *title : {lab, lab1}) {
            QCOMPARE(title->shadowDepth(), 10);
            QCOMPARE(title->font().pixelSize(), 29);
            // Whatever font stands in for Times, the title and its shadow stay inside.
            const QFontMetrics metrics(title->fittedFont());
            QVERIFY2(metrics.horizontalAdvance(title->text()) + title->shadowDepth() <=
                         title->width(),
                     qPrintable(title->objectName()));
        }

        auto *rights = splash.findChild<QLabel *>("Label8");
        QCOMPARE(rights->pos(), QPoint(58, 236));
        QVERIFY(rights->text().contains(QStringLiteral("Zol Software")));
        // The rights line must end inside the window.
        QVERIFY(rights->geometry().right() < splash.width());
    }

    void centredOnScreen() {
        TAboutfrm splash;
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        const QPoint offset =
            splash.frameGeometry().center() - splash.screen()->availableGeometry().center();
        // The splash must sit within two pixels of the screen's centre; a failure reports the
        // offset as x,y.
        QVERIFY2(offset.manhattanLength() <= 2,
                 qPrintable(QString::number(offset.x()) + u',' + QString::number(offset.y())));
    }

    void closesItselfAfterThreeSeconds() {
        QWidget owner;
        TAboutfrm splash(&owner);
        QCOMPARE(splash.parentWidget(), &owner);
        // The timer is already running after construction, before the splash is shown.
        QCOMPARE(splash.Timer1->interval(), 3000);
        QVERIFY(splash.Timer1->isActive());

        // The same timer, only sooner, so the test does not sit out the three seconds.
        splash.Timer1->setInterval(50);
        splash.Timer1->start();
        QSignalSpy finished(&splash, &QDialog::finished);
        // Runs once exec's event loop starts, proving the splash is shown while its timer is still
        // pending.
        QTimer::singleShot(0, &splash, [&] { QVERIFY(splash.isVisible()); });
        // Only so that a broken timer fails the test instead of hanging it.
        bool rescued = false;
        QTimer::singleShot(60000, &splash, [&] {
            rescued = true;
            splash.reject();
        });
        splash.exec(); // as the main window shows it: returns only when the splash closes
        // The splash closed through its own timer, not through the rescue.
        QVERIFY(!rescued);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!splash.isVisible());
        QVERIFY(!splash.Timer1->isActive());
    }

    void closingStopsTheTimer() {
        TAboutfrm splash;
        splash.show();
        QVERIFY(splash.Timer1->isActive());
        // Escape rejects the dialog; the timer must stop along with it, not only the window hide.
        QTest::keyClick(&splash, Qt::Key_Escape);
        QVERIFY(!splash.isVisible());
        QVERIFY(!splash.Timer1->isActive());
    }
};

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
