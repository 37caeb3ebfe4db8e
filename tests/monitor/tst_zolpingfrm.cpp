// The main window, driven like a user would, against the test network's hosts and a real
// store file in a temporary config folder.

#include "about/aboutbox.h"
#include "about/splash.h"
#include "about/urllabel.h"
#include "hosts/pingtext.h"
#include "monitor/bannermenu.h"
#include "monitor/filedialog.h"
#include "monitor/historywindow.h"
#include "monitor/hottrackdelegate.h"
#include "monitor/messagebox.h"
#include "monitor/stateicons.h"
#include "monitor/statuspanels.h"
#include "monitor/trayicon.h"
#include "monitor/zolpingfrm.h"
#include "ping/ipstatus.h"
#include "ping/ping.h"
#include "store/registry.h"
#include "store/store.h"
#include "tests/netlab/labhosts.h"
#include "tests/support/configfolder.h"
#include "tests/support/files.h"
#include "tests/support/otherstorecopy.h"
#include "tests/support/smallfs.h"
#include "tests/support/urlcatcher.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>

#include <memory>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Row {
    QString name, ip, ping;
};

Row row(QTreeWidget *list, int i) {
    QTreeWidgetItem *item = list->topLevelItem(i);
    return item ? Row{item->text(0), item->text(1), item->text(2)} : Row{};
}

} // namespace

class TestZolPingFrm : public QObject {
    Q_OBJECT

    ConfigFolder m_config;

    Store store() const { return Store(Store::defaultFilePath()); }

    // The state a ping-list row's icon shows.
    static HostState stateOf(QTreeWidgetItem *row) {
        for (HostState state : {HostState::NotMeasured, HostState::Good, HostState::Slow,
                                HostState::VerySlow, HostState::Lossy, HostState::Down}) {
            if (row->icon(0).cacheKey() == stateIcon(state).cacheKey())
                return state;
        }
        return HostState(-1);
    }

    // The row's state is told in words too, first in its description and its tool tip.
    static void checkStateWord(QTreeWidgetItem *row) {
        const QString word = stateWord(stateOf(row));
        for (int role : {int(Qt::AccessibleDescriptionRole), int(Qt::ToolTipRole)}) {
            QString text = row->data(0, role).toString();
            text.remove(QRegularExpression("^<[^>]*>"));
            QVERIFY2(text.startsWith(word + "\n") || text == word, qPrintable(text));
        }
    }

    // A click on a row, as the user makes it.
    static void clickRow(QTreeWidget *list, int i) {
        const QRect area = list->visualItemRect(list->topLevelItem(i));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, area.center());
    }

    // A window as the program makes it, with its timer held still so that a test decides
    // when a refresh pass runs.
    std::unique_ptr<TZolPingFrm> makeWindow() {
        auto frm = std::make_unique<TZolPingFrm>();
        frm->PingTimer->stop();
        return frm;
    }

    // Shown without the splash (as after a return from the tray) and active.
    void showQuickly(TZolPingFrm &frm) {
        frm.Restored = 1;
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
    }

private slots:
    void initTestCase() {
        if (!lab::Active())
            QSKIP("needs the private test network: run through tests/netlab/lab.sh");
    }

    void init() {
        m_config.renew();
        MessageBox::takeAnswered();
    }

    void cleanup() {
        QCOMPARE(MessageBox::takeAnswered().size(), 0);
        // No lookup answer may still be out when the test program ends.
        QTRY_COMPARE(TPing::lookupsInFlight(), 0);
    }

    void firstRunOnACleanMachine() {
        auto frm = makeWindow();
        QCOMPARE(frm->windowTitle(), QString("Zol Utils"));
        QVERIFY(frm->windowFlags() & Qt::Tool);
        QVERIFY(frm->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(frm->ListView1->topLevelItemCount(), 0);
        QCOMPARE(frm->ListView2->topLevelItemCount(), 0);
        QCOMPARE(frm->StatusText[0], QString("Ready"));
        QCOMPARE(frm->StatusText[1], QString());
        QCOMPARE(frm->frameGeometry().size(), QSize(275, 396));
        QCOMPARE(frm->PingTimer->interval(), 6000);
        QCOMPARE(frm->Ping1->Timeout(), 4000);
        QCOMPARE(frm->RepeatPing->Timeout(), 2000);
        QCOMPARE(frm->Ping1->Size(), 56);
        // Every control is found by its name, with its caption as its accessible name.
        QCOMPARE(frm->findChild<QLineEdit *>("Edit1")->accessibleName(), QString("Ip Address"));
        QCOMPARE(frm->findChild<QLineEdit *>("Edit2")->accessibleName(), QString("Name"));
        QCOMPARE(frm->findChild<QTreeWidget *>("ListView1")->accessibleName(),
                 QString("Ping list"));
        QCOMPARE(frm->findChild<QToolButton *>("ToolButton2")->accessibleName(), QString("Pause"));
        QVERIFY(frm->findChild<QAction *>("RemoveIP1"));
        QVERIFY(frm->findChild<QObject *>("PingTimer"));
    }

    void keyboardOrder() {
        auto frm = makeWindow();
        showQuickly(*frm);
        QVERIFY(frm->Edit1->hasFocus()); // ready for typing
        const QList<QWidget *> order = {frm->Edit2, frm->ToolButton1, frm->ToolButton2,
                                        frm->ToolButton4, frm->ToolButton3};
        for (QWidget *next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // then the pages
        QVERIFY(frm->PageControl1->isAncestorOf(QApplication::focusWidget()));
        // After the tab bar, the shown page's list, so a row can be picked by keyboard.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), frm->ListView1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), frm->Edit1); // and round again
        frm->PageControl1->setCurrentWidget(frm->TabSheet2);
        frm->ToolButton3->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), frm->ListView2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(frm->PageControl1->isAncestorOf(QApplication::focusWidget()));
        // The buttons work by keyboard too.
        frm->ToolButton2->setFocus();
        QTest::keyClick(frm->ToolButton2, Qt::Key_Space);
        QCOMPARE(frm->StatusText[1], QString(" Paused "));
    }

    void decorativeStrip() {
        QTemporaryDir folder;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(folder.path());
        auto plain = makeWindow(); // no picture: the strip stays empty
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(folder.filePath("Rainbar.jpg"), "JPG"));
        auto decorated = makeWindow();
        QDir::setCurrent(previous);
        QVERIFY(plain->JPEGImage1->pixmap().isNull());
        QCOMPARE(decorated->JPEGImage1->pixmap().size(), QSize(40, 20));
        QCOMPARE(decorated->JPEGImage1->height(), 20);

        // A picture wider than the window takes the window's width, not the other way round.
        QImage wide(1000, 20, QImage::Format_RGB32);
        wide.fill(Qt::darkCyan);
        QVERIFY(wide.save(folder.filePath("Rainbar.jpg"), "JPG"));
        QDir::setCurrent(folder.path());
        auto widened = makeWindow();
        QDir::setCurrent(previous);
        QCOMPARE(widened->JPEGImage1->pixmap().width(), 1000);
        showQuickly(*widened);
        showQuickly(*plain);
        QCOMPARE(widened->size(), plain->size());
        QCOMPARE(widened->JPEGImage1->width(), widened->centralWidget()->width());
        widened->resize(220, widened->height()); // and it can still be narrowed
        QTRY_COMPARE(widened->width(), 220);
    }

    // Every Ping text shows whole in the window at its designed size, with a scroll bar too.
    // The Name column gives way where the Ping column needs it; a wider window widens the
    // last column.
    void pingTextsFitTheirColumn() {
        for (int i = 1; i <= 40; ++i)
            store().AddFavourite(QString("198.18.1.%1").arg(i), "Host");
        auto frm = makeWindow();
        showQuickly(*frm);
        const QSize frame = frm->frameGeometry().size() - frm->size();
        QTreeWidget *list = frm->ListView1;
        const int margins =
            2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        const QFontMetrics metrics(list->font());
        const QStringList texts = {pingText(0, 0, ipstatus::requestTimedOut),
                                   pingText(0, 0, ipstatus::destHostUnreachable),
                                   pingText(0, 0, ipstatus::packetTooBig), pingText(1, 3999, 0)};
        for (const int outerWidth : {275, 400}) {
            frm->resize(QSize(outerWidth, 396) - frame);
            QTRY_COMPARE(frm->frameGeometry().size(), QSize(outerWidth, 396));
            QVERIFY(list->verticalScrollBar()->isVisible());
            QCOMPARE(list->columnWidth(1), 100);
            QVERIFY(list->columnWidth(0) <= 95);
            // The last column takes the rest of the list's width.
            QCOMPARE(list->columnViewportPosition(2) + list->columnWidth(2),
                     list->viewport()->width());
            for (const QString &text : texts)
                QVERIFY2(metrics.horizontalAdvance(text) + margins <= list->columnWidth(2),
                         qPrintable(QString("%1: %2 px").arg(text).arg(list->columnWidth(2))));
        }
        QCOMPARE(list->columnWidth(0), 95); // room enough: the designed width
    }

    // An IPv6 address too long for the Ip column loses its middle, not its end, and the row's
    // tool tip gives it whole; an address that fits is not repeated there.
    void longAddressIsCutInTheMiddle() {
        auto frm = makeWindow();
        showQuickly(*frm);
        const QString longAddress = "fd5a:1234:5678:9abc:def0:1234:5678:9abc";
        const QString shortAddress = "fd5a:1::10";
        frm->hostList().add("Long", longAddress);
        frm->hostList().add("Short", shortAddress);
        QTreeWidget *list = frm->ListView1;
        QCOMPARE(list->topLevelItem(0)->text(1), longAddress);

        struct OptionOf : HotTrackDelegate { // reads the option a cell is painted with
            static QStyleOptionViewItem of(QAbstractItemDelegate *delegate, const QModelIndex &i) {
                QStyleOptionViewItem option;
                (static_cast<HotTrackDelegate *>(delegate)->*(&OptionOf::initStyleOption))(&option,
                                                                                           i);
                return option;
            }
        };
        const QModelIndex ip = list->model()->index(0, 1);
        const QModelIndex name = list->model()->index(0, 0);
        QCOMPARE(OptionOf::of(list->itemDelegateForIndex(ip), ip).textElideMode, Qt::ElideMiddle);
        QCOMPARE(OptionOf::of(list->itemDelegateForIndex(name), name).textElideMode,
                 Qt::ElideRight);

        const auto tipLines = [list](int row) {
            QString tip = list->topLevelItem(row)->data(0, Qt::ToolTipRole).toString();
            tip.remove(QRegularExpression("<[^>]*>"));
            return tip.split('\n');
        };
        QCOMPARE(tipLines(0), QStringList({"Not measured yet", longAddress}));
        QCOMPARE(tipLines(1), QStringList({"Not measured yet"}));
        QCOMPARE(list->topLevelItem(0)->data(0, Qt::AccessibleDescriptionRole).toString(),
                 QString("Not measured yet"));
        checkStateWord(list->topLevelItem(0));
    }

    // The row under the mouse lights up.
    void hotTracking() {
        store().AddFavourite(lab::Fast, "One");
        store().AddFavourite(lab::Slow, "Two");
        auto frm = makeWindow();
        showQuickly(*frm);
        QTreeWidget *list = frm->ListView1;
        const int first = list->visualItemRect(list->topLevelItem(0)).center().y();
        const int second = list->visualItemRect(list->topLevelItem(1)).center().y();
        const int blank = list->viewport()->width() - 3; // right of every text
        const auto shade = [list, blank](int y) {
            return list->viewport()->grab().toImage().pixel(blank, y);
        };
        const QRgb unlit = shade(first);
        QCOMPARE(shade(second), unlit);
        QTest::mouseMove(list->viewport(), QPoint(20, first));
        QTRY_VERIFY(shade(first) != unlit);
        QCOMPARE(shade(second), unlit);
        QTest::mouseMove(list->viewport(), QPoint(20, second));
        QTRY_VERIFY(shade(second) != unlit);
        QCOMPARE(shade(first), unlit);
    }

    void typingAndEnterInEachField() {
        auto frm = makeWindow();
        showQuickly(*frm);
        frm->Edit1->setFocus();
        QTest::keyClicks(frm->Edit1, QString("  %1  ").arg(lab::Fast));
        QTest::keyClick(frm->Edit1, Qt::Key_Return);
        QVERIFY(frm->Edit2->hasFocus());
        QCOMPARE(frm->Edit1->text(), QString("  %1  ").arg(lab::Fast)); // Enter left no trace
        QTest::keyClicks(frm->Edit2, "  Home  ");
        QTest::keyClick(frm->Edit2, Qt::Key_Enter); // the keypad's Enter does the same

        QCOMPARE(frm->ListView1->topLevelItemCount(), 1);
        const Row added = row(frm->ListView1, 0);
        QCOMPARE(added.name, QString("Home"));
        QCOMPARE(added.ip, QString(lab::Fast));
        QVERIFY2(added.ping.endsWith("< ms"), qPrintable(added.ping));
        QCOMPARE(frm->AddressList, QStringList{lab::Fast});
        QCOMPARE(frm->Edit1->text(), QString());
        QCOMPARE(frm->Edit2->text(), QString());
        QCOMPARE(frm->StatusText[0], QString("Ip added"));
        QVERIFY(frm->Edit1->hasFocus());
        // The panels tell assistive technology what they show, as the panel's description (its
        // name is its role).
        QCOMPARE(frm->StatusBar1->panel(0)->accessibleDescription(), QString("Ip added"));
    }

    void addingByButton_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("rowName");
        QTest::addColumn<QString>("rowIp");
        QTest::newRow("dotted, no name") << QString(lab::Slow) << ""
                                         << "Not Given" << lab::Slow;
        QTest::newRow("dotted, short form") << "198.18.10"
                                            << "Fast"
                                            << "Fast" << lab::Fast;
        // A name is answered from the event loop, after the fields were emptied: the name
        // typed with it still names the row.
        QTest::newRow("host name") << QString(lab::SlowName) << "  Slow by name "
                                   << "Slow by name" << lab::Slow;
        QTest::newRow("host name, no name") << QString(lab::FastName) << " "
                                            << "Not Given" << lab::Fast;
        // IPv6: the row shows the canonical text, whatever form was typed.
        QTest::newRow("IPv6") << QString(lab::Fast6) << "Six"
                              << "Six" << lab::Fast6;
        QTest::newRow("IPv6, long upper-case form") << "FD5A:0001:0:0:0:0:0:0011"
                                                    << "Six slow"
                                                    << "Six slow" << lab::Slow6;
        QTest::newRow("IPv6 in brackets") << QString("[%1]").arg(lab::Fast6) << ""
                                          << "Not Given" << lab::Fast6;
        QTest::newRow("link-local with its zone") << "FE80::5A:10%labbr0"
                                                  << "Link"
                                                  << "Link" << lab::LinkLocal6 + QString("%labbr0");
        QTest::newRow("name with IPv6 addresses only") << QString(lab::V6OnlyName) << "Only six"
                                                       << "Only six" << lab::Fast6;
        QTest::newRow("name with both kinds: IPv4") << QString(lab::DualName) << "Dual"
                                                    << "Dual" << lab::Fast;
    }

    void addingByButton() {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        QFETCH(QString, rowName);
        QFETCH(QString, rowIp);
        auto frm = makeWindow();
        frm->Edit1->setText(typed);
        frm->Edit2->setText(name);
        frm->ToolButton1->click();
        QTRY_COMPARE(frm->ListView1->topLevelItemCount(), 1);
        QCOMPARE(row(frm->ListView1, 0).name, rowName);
        QCOMPARE(row(frm->ListView1, 0).ip, rowIp);
        QVERIFY(row(frm->ListView1, 0).ping.endsWith("< ms"));
        QCOMPARE(frm->AddressList, QStringList{rowIp});
        QCOMPARE(frm->Edit1->text(), QString()); // ready for the next host
        QCOMPARE(frm->Edit2->text(), QString());
    }

    void tooShortAHostIsRefused() {
        auto frm = makeWindow();
        frm->Edit1->setText(" 1.2.3 ");
        frm->Edit2->setText("Name");
        MessageBox::setNextAnswer(QMessageBox::Retry);
        frm->ToolButton1->click();
        const auto boxes = MessageBox::takeAnswered();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, QMessageBox::Information);
        QCOMPARE(boxes[0].text,
                 QString("Please enter the ip you want to \r\n           < Ping >    "));
        QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Retry));
        QCOMPARE(frm->Edit1->text(), QString(" 1.2.3 ")); // the fields keep their text
        QCOMPARE(frm->Edit2->text(), QString("Name"));

        // Six characters go ahead: here to a lookup that fails.
        frm->Edit1->setText("nohost");
        MessageBox::setNextAnswer(QMessageBox::Ok);
        frm->ToolButton1->click();
        QCOMPARE(frm->Edit1->text(), QString());
        QTRY_COMPARE(frm->StatusText[0], QString("Lookup Error"));
        QCOMPARE(MessageBox::takeAnswered().size(), 1);
    }

    void lookupFailureIsReported_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("unknown name") << QString(lab::UnknownName);
        // A text that is no IPv6 address is answered as an unknown name is.
        QTest::newRow("two '::' in IPv6") << "fd5a:1::10::";
        QTest::newRow("nine IPv6 groups") << "fd5a:1:0:0:0:0:0:10:1";
        QTest::newRow("zone on a global IPv6 address") << "fd5a:1::10%lo";
        QTest::newRow("zone of no interface") << "fe80::1%nosuchif0";
        QTest::newRow("IPv6 multicast") << "ff02::1:2";
        QTest::newRow("IPv6 unspecified, long form") << "0:0:0:0:0:0:0:0";
    }

    void lookupFailureIsReported() {
        QFETCH(QString, typed);
        auto frm = makeWindow();
        MessageBox::setNextAnswer(QMessageBox::Ok);
        frm->RequestAdd(typed);
        QTRY_COMPARE(frm->StatusText[0], QString("Lookup Error"));
        const auto boxes = MessageBox::takeAnswered();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].caption, QString("LookUp Error on host "));
        QCOMPARE(boxes[0].text, QString("Unknown host ip not added to list - Try again?"));
        QCOMPARE(boxes[0].icon, QMessageBox::NoIcon);
        QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(frm->ListView1->topLevelItemCount(), 0);
        QVERIFY(frm->AddressList.isEmpty());
    }

    void aListedAddressIsRejected() {
        auto frm = makeWindow();
        frm->RequestAdd(lab::Slow);
        frm->ListView1->topLevelItem(0)->setText(2, "stale");
        frm->RequestAdd(lab::Slow);
        QCOMPARE(frm->StatusText[0], QString("Rejected"));
        QCOMPARE(frm->ListView1->topLevelItemCount(), 1);
        QCOMPARE(frm->AddressList, QStringList{lab::Slow});
        QVERIFY(row(frm->ListView1, 0).ping.endsWith("< ms")); // with the new round trip
    }

    void aHostThatDoesNotAnswerIsNotAdded() {
        store().AddFavourite(lab::UnreachableForWindow, "Gone");
        auto frm = makeWindow();
        frm->Ping1->SetTimeout(300);
        frm->RequestAdd(lab::Silent);
        QCOMPARE(frm->ListView1->topLevelItemCount(), 1);
        QCOMPARE(frm->AddressList, QStringList{lab::UnreachableForWindow});
        QCOMPARE(frm->StatusText[0], QString("No reply"));
        // A listed host whose echo fails shows why, not a round-trip time.
        frm->RequestAdd(lab::UnreachableForWindow);
        QCOMPARE(row(frm->ListView1, 0).ping, QString("Unreachable"));
        QCOMPARE(frm->StatusText[0], QString("No reply"));
    }

    void refreshPass_data() {
        QTest::addColumn<QString>("fast");
        QTest::addColumn<QString>("slow");
        QTest::addColumn<QString>("silent");
        QTest::addColumn<QString>("unreachable");
        QTest::newRow("IPv4") << QString(lab::Fast) << QString(lab::Slow) << QString(lab::Silent)
                              << QString(lab::UnreachableForWindow);
        QTest::newRow("IPv6") << QString(lab::Fast6) << QString(lab::Slow6) << QString(lab::Silent6)
                              << QString(lab::AddressUnreachable6);
    }

    void refreshPass() {
        QFETCH(QString, fast);
        QFETCH(QString, slow);
        QFETCH(QString, silent);
        QFETCH(QString, unreachable);
        store().AddFavourite(fast, "Fast");
        store().AddFavourite(slow, "Slow");
        store().AddFavourite(silent, "Silent");
        store().AddFavourite(unreachable, "Gone");
        auto frm = makeWindow();
        QCOMPARE(frm->AddressList, (QStringList{fast, slow, silent, unreachable}));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(row(frm->ListView1, i).ping, QString("0"));
        frm->RepeatPing->SetTimeout(300);
        frm->hostList().add("Slow again", slow); // listed twice: only its first row is written
        frm->ListView1->topLevelItem(1)->setText(0, "Slow");

        QStringList panelTexts;
        frm->RepeatPing->SetOnEchoRequest([&](TICMP *) { panelTexts.append(frm->StatusText[1]); });
        frm->PingTimerTimer();

        QCOMPARE(panelTexts, QStringList(5, "Refreshing"));
        QCOMPARE(frm->StatusText[1], QString());
        QVERIFY(row(frm->ListView1, 0).ping.endsWith("< ms"));
        const int slowMs = row(frm->ListView1, 1).ping.chopped(4).toInt();
        QVERIFY2(slowMs >= lab::SlowDelayMs, qPrintable(row(frm->ListView1, 1).ping));
        QCOMPARE(row(frm->ListView1, 2).ping, QString("Timed out"));
        QCOMPARE(row(frm->ListView1, 3).ping, QString("Unreachable"));
        QCOMPARE(row(frm->ListView1, 4).ping, QString("0"));
        QCOMPARE(frm->ListView1->topLevelItemCount(), 5);
        // A text set in the Ping column of a row not pinged yet shows, as in any other column.
        frm->ListView1->topLevelItem(4)->setText(2, "Set elsewhere");
        QCOMPARE(row(frm->ListView1, 4).ping, QString("Set elsewhere"));
    }

    // Where the echo helper sends (root, in the lab), one that is killed costs each row one
    // echo, which says "No reply"; the next pass starts a new helper and measures again.
    void aKilledEchoHelperCostsOneEcho() {
        store().AddFavourite(lab::Fast, "Fast");
        auto frm = makeWindow();
        if (frm->RepeatPing->icmp()->socketKind() != "helper")
            QSKIP("this run pings on a ping socket");
        frm->PingTimerTimer();
        QVERIFY(row(frm->ListView1, 0).ping.endsWith("< ms"));
        QProcess killer;
        killer.start("pkill", {"-KILL", "-P", QString::number(getpid()), "-x", "zolping-echo"});
        QVERIFY(killer.waitForFinished(10000));
        QCOMPARE(killer.exitCode(), 0);
        frm->PingTimerTimer();
        QCOMPARE(row(frm->ListView1, 0).ping, QString("No reply"));
        frm->PingTimerTimer();
        QVERIFY2(row(frm->ListView1, 0).ping.endsWith("< ms"),
                 qPrintable(row(frm->ListView1, 0).ping));
    }

    void emptyListOnlyFlashesRefreshing() {
        auto frm = makeWindow();
        frm->PingTimerTimer();
        QCOMPARE(frm->StatusText[1], QString());
    }

    void pauseAndResume() {
        auto frm = makeWindow();
        frm->PingTimer->start();
        QVERIFY(frm->refreshRunning());
        frm->ToolButton2->click();
        QCOMPARE(frm->StatusText[1], QString(" Paused "));
        QVERIFY(!frm->PingTimer->isActive());
        QVERIFY(frm->ToolButton2->isChecked());
        QVERIFY(!frm->refreshRunning());
        frm->ToolButton2->click();
        QCOMPARE(frm->StatusText[1], QString(" Pause Released"));
        QVERIFY(frm->PingTimer->isActive());
        QVERIFY(!frm->ToolButton2->isChecked());
        QVERIFY(frm->refreshRunning());
    }

    // A screen reader toggles the button without clicking it: the refresh follows the button,
    // and a click afterwards releases it again.
    void pauseFollowsTheButtonHoweverItIsPressed() {
        auto frm = makeWindow();
        showQuickly(*frm);
        frm->PingTimer->start();
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(frm->ToolButton2);
        QVERIFY(button && button->actionInterface());
        const QString toggle = QAccessibleActionInterface::toggleAction();
        QVERIFY(button->actionInterface()->actionNames().contains(toggle));

        button->actionInterface()->doAction(toggle);
        QVERIFY(frm->ToolButton2->isChecked());
        QVERIFY(!frm->PingTimer->isActive());
        QCOMPARE(frm->StatusText[1], QString(" Paused "));
        QVERIFY(!frm->refreshRunning());

        QTest::mouseClick(frm->ToolButton2, Qt::LeftButton);
        QVERIFY(!frm->ToolButton2->isChecked());
        QVERIFY(frm->PingTimer->isActive());
        QCOMPARE(frm->StatusText[1], QString(" Pause Released"));

        button->actionInterface()->doAction(toggle);
        frm->ToolButton2Click(); // the handler, as a menu or another handler would call it
        QVERIFY(!frm->ToolButton2->isChecked());
        QVERIFY(frm->PingTimer->isActive());
    }

    // The second panel runs to the bar's edge: whether the refresh is paused can be read.
    void statusPanelsShowTheirWholeText() {
        auto frm = makeWindow();
        showQuickly(*frm);
        QCOMPARE(frm->StatusBar1->panel(0)->width(), 100);
        const QWidget *last = frm->StatusBar1->panel(1);
        const int textRoom = last->width() - 20; // after the panel's icon
        const QFontMetrics metrics(frm->font());
        for (const char *text :
             {" Paused ", " Pause Released", "Refreshing", "Recorded List Delete"})
            QVERIFY2(metrics.horizontalAdvance(QString(text)) <= textRoom, text);
    }

    void geometryComesBackAfterClose() {
        QRect saved;
        {
            auto frm = makeWindow();
            showQuickly(*frm);
            frm->resize(300, 420); // the user resizes: saved at once
            QTRY_COMPARE(
                Registry(store().filePath()).KeyExists(Store::keyPath(Store::GeometryKeyName)),
                true);
            frm->move(40, 50); // moving by the caption saves nothing...
            QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(frm.get(), &move); // ...a mouse movement over it does
            frm->move(60, 70);
            saved = frm->frameGeometry();
            QSignalSpy closed(frm.get(), &TZolPingFrm::closed);
            frm->ToolButton3->click(); // "Close" saves too
            QCOMPARE(closed.size(), 1);
            QVERIFY(!frm->isVisible());
            QVERIFY(frm->AddressList.isEmpty());
        }
        auto again = makeWindow();
        QCOMPARE(again->pos(), QPoint(60, 70));
        showQuickly(*again); // the frame is known once shown: the outer size is exact then
        QTRY_COMPARE(again->frameGeometry(), saved);
    }

    void corruptStoredGeometry() {
        store().AddFavourite(lab::Fast, "Fast");
        store().SaveGeometry(300, 420, 10, 10);
        {
            Registry registry(store().filePath());
            registry.OpenKey(Store::keyPath(Store::GeometryKeyName), false);
            registry.WriteString("Height", "4x0");
        }
        MessageBox::setNextAnswer(QMessageBox::Ok);
        auto frm = makeWindow();
        // Start-up went on: the lists are loaded and the window keeps its designed size.
        QCOMPARE(frm->AddressList, QStringList{lab::Fast});
        QCOMPARE(frm->ListView2->topLevelItemCount(), 1);
        QCOMPARE(frm->frameGeometry().size(), QSize(275, 396));
        // The user hears of it once the window is up, not again at every activation.
        QList<MessageBox::Shown> boxes;
        QTRY_VERIFY((boxes += MessageBox::takeAnswered()).size() == 1);
        QVERIFY2(boxes[0].text.contains("4x0"), qPrintable(boxes[0].text));
        showQuickly(*frm);
        frm->FormActivate();
        QCOMPARE(frm->frameGeometry().size(), QSize(275, 396));
    }

    void unreadableStore() {
        QDir().mkpath(QFileInfo(store().filePath()).path());
        QFile junk(store().filePath());
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        MessageBox::setNextAnswer(QMessageBox::Ok);
        auto frm = makeWindow();
        QList<MessageBox::Shown> boxes;
        QTRY_VERIFY((boxes += MessageBox::takeAnswered()).size() == 1);
        QVERIFY2(boxes[0].text.contains(store().filePath()), qPrintable(boxes[0].text));
        // Activations try again, quietly: a box each time would never end.
        showQuickly(*frm);
        frm->FormActivate();
        QTest::qWait(50);
        QCOMPARE(MessageBox::takeAnswered().size(), 0);
        QCOMPARE(frm->StatusText[0], QString("Ready"));
        // The file is left as it was for the user to look at.
        QVERIFY(junk.open(QIODevice::ReadOnly));
        QCOMPARE(junk.readAll(), QByteArray(4096, 'x'));
    }

    void lookupErrorBoxAnsweredWhileARefreshFallsDue() {
        store().AddFavourite(lab::Fast, "Fast");
        auto frm = makeWindow();
        frm->PingTimer->setInterval(50);
        frm->PingTimer->start();
        QString pingWhileOpen;
        QString caption;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || row(frm->ListView1, 0).ping == "0")
                return; // no box yet, or no tick has come since it opened
            pingWhileOpen = row(frm->ListView1, 0).ping;
            caption = box->windowTitle();
            box->button(QMessageBox::Ok)->click();
            answer.stop();
        });
        answer.start(20);
        frm->RequestAdd(lab::UnknownName);
        QTRY_COMPARE_WITH_TIMEOUT(frm->StatusText[0], QString("Lookup Error"), 10000);
        QCOMPARE(caption, QString("LookUp Error on host "));
        QVERIFY2(pingWhileOpen.endsWith("< ms"), qPrintable(pingWhileOpen));
    }

    // --- list commands and favourites ---

    void removingARowListedTwice() {
        store().AddFavourite(lab::Fast, "Fast");
        store().AddFavourite(lab::Slow, "Slow");
        auto frm = makeWindow();
        showQuickly(*frm);
        frm->hostList().add("Fast again", lab::Fast);
        frm->RemoveIPfromlist1->trigger(); // nothing selected: nothing happens
        QCOMPARE(frm->ListView1->topLevelItemCount(), 3);
        QCOMPARE(frm->StatusText[0], QString("Ready"));

        clickRow(frm->ListView1, 0);
        frm->RemoveIP1->trigger(); // the "Tools" entry does the same
        QCOMPARE(frm->ListView1->topLevelItemCount(), 1);
        QCOMPARE(row(frm->ListView1, 0).ip, QString(lab::Slow));
        QCOMPARE(frm->AddressList, QStringList{lab::Slow});
        QCOMPARE(frm->StatusText[0], QString("Deleted"));
        // The store keeps it: it comes back at the next start.
        QCOMPARE(store().LoadPingList().size(), 2);
        // The remaining row is still found by its address.
        frm->PingTimerTimer();
        QVERIFY(row(frm->ListView1, 0).ping.endsWith("< ms"));
    }

    void theRowsFollowTheHostList() {
        store().AddFavourite(lab::Fast, "Fast");
        auto frm = makeWindow();
        showQuickly(*frm);
        HostList &hosts = frm->hostList();
        hosts.add("Slow", lab::Slow);
        hosts.add("Fast again", lab::Fast);
        QCOMPARE(frm->ListView1->topLevelItemCount(), 3);
        QCOMPARE(row(frm->ListView1, 2).name, QString("Fast again"));
        QCOMPARE(row(frm->ListView1, 2).ip, QString(lab::Fast));
        QCOMPARE(row(frm->ListView1, 2).ping, QString("0"));
        QCOMPARE(stateOf(frm->ListView1->topLevelItem(2)), HostState::NotMeasured);
        QCOMPARE(frm->AddressList, (QStringList{lab::Fast, lab::Slow, lab::Fast}));

        // An echo shows in its address's first row, and in the history window of its host.
        clickRow(frm->ListView1, 0);
        frm->History1->trigger();
        const QPointer<HistoryWindow> history = frm->findChildren<HistoryWindow *>().value(0);
        QVERIFY(history);
        QCOMPARE(history->accessibleDescription(), QString("Not measured yet"));
        hosts.recordEcho(lab::Fast, 1, 7, int(ipstatus::success), QDateTime::currentDateTimeUtc());
        QCOMPARE(row(frm->ListView1, 0).ping, QString("7< ms"));
        QCOMPARE(stateOf(frm->ListView1->topLevelItem(0)), HostState::Good);
        QCOMPARE(row(frm->ListView1, 2).ping, QString("0"));
        QVERIFY2(history->accessibleDescription().contains("Sent 1, answered 1"),
                 qPrintable(history->accessibleDescription()));
        hosts.recordEcho(lab::Slow, 1, 9, int(ipstatus::success), QDateTime::currentDateTimeUtc());
        QCOMPARE(row(frm->ListView1, 1).ping, QString("9< ms"));

        // Removed from the list: every row of it goes, and its history shows nothing.
        hosts.remove(lab::Fast);
        QCOMPARE(frm->ListView1->topLevelItemCount(), 1);
        QCOMPARE(row(frm->ListView1, 0).ip, QString(lab::Slow));
        QCOMPARE(row(frm->ListView1, 0).ping, QString("9< ms"));
        QCOMPARE(history->accessibleDescription(), QString("Not measured yet"));
        hosts.clear();
        QCOMPARE(frm->ListView1->topLevelItemCount(), 0);
        QVERIFY(frm->AddressList.isEmpty());
        history->close();
    }

    void deleteListEmptiesThePingListOnly() {
        store().AddFavourite(lab::Fast, "Fast");
        auto frm = makeWindow();
        frm->ToolButton4->click();
        QCOMPARE(frm->ListView1->topLevelItemCount(), 0);
        QVERIFY(frm->AddressList.isEmpty());
        QCOMPARE(frm->ListView2->topLevelItemCount(), 1);
        QCOMPARE(store().LoadPingList().size(), 1);
    }

    void addingAFavouriteTwice() {
        auto frm = makeWindow();
        showQuickly(*frm);
        frm->StoreIp1->trigger(); // before any row was clicked: nothing is recorded
        QVERIFY(store().LoadPingList().isEmpty());

        frm->Edit2->setText("Home");
        frm->RequestAdd(lab::Fast);
        clickRow(frm->ListView1, 0);
        frm->StoreIp1->trigger();
        frm->StoreIp1->trigger();
        const QString today = formatDateStamp(QDate::currentDate(), QLocale());
        QCOMPARE(store().LoadPingList(), (QList<RecordedHost>{{lab::Fast, "Home"}}));
        QCOMPARE(frm->ListView2->topLevelItemCount(), 1);
        QCOMPARE(row(frm->ListView2, 0).name, QString("Home"));
        QCOMPARE(row(frm->ListView2, 0).ip, today);       // the Date Added column
        QCOMPARE(frm->ListView1->topLevelItemCount(), 1); // the ping list is not touched
    }

    // An IPv6 host recorded as a favourite comes back at the next start, and is measured.
    void anIpv6FavouriteComesBack() {
        {
            auto frm = makeWindow();
            showQuickly(*frm);
            frm->Edit2->setText("Six");
            frm->RequestAdd("FD5A:1::0:10");
            QCOMPARE(frm->ListView1->topLevelItemCount(), 1);
            clickRow(frm->ListView1, 0);
            frm->StoreIp1->trigger();
        }
        QCOMPARE(store().LoadPingList(), (QList<RecordedHost>{{lab::Fast6, "Six"}}));
        auto frm = makeWindow();
        QCOMPARE(frm->AddressList, QStringList{lab::Fast6});
        QCOMPARE(row(frm->ListView1, 0).name, QString("Six"));
        QCOMPARE(row(frm->ListView2, 0).name, QString("Six"));
        frm->PingTimerTimer();
        QVERIFY(row(frm->ListView1, 0).ping.endsWith("< ms"));
        // Typed again in another form, it is the same host.
        frm->RequestAdd("fd5a:1:0:0:0:0:0:10");
        QCOMPARE(frm->StatusText[0], QString("Rejected"));
        QCOMPARE(frm->ListView1->topLevelItemCount(), 1);
    }

    // Another copy is in the middle of a write: recording fails, and the favourites list
    // still shows what the store holds.
    void aFailedFavouriteLeavesTheListAsStored() {
        store().AddFavourite(lab::Fast, "Home");
        store().AddFavourite(lab::Slow, "Work");
        auto frm = makeWindow();
        frm->RequestAdd(lab::Twice);
        QCOMPARE(frm->ListView2->topLevelItemCount(), 2);
        sqlite3 *other = nullptr;
        const auto closeOther = qScopeGuard([&other] { sqlite3_close(other); });
        QCOMPARE(sqlite3_open(QFile::encodeName(store().filePath()).constData(), &other),
                 SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

        frm->ListView1->setCurrentItem(frm->ListView1->topLevelItem(2));
        frm->ListView1Click();
        MessageBox::setNextAnswer(QMessageBox::Ok);
        frm->StoreIp1->trigger();
        const auto boxes = MessageBox::takeAnswered();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].text.startsWith("Cannot write"), qPrintable(boxes[0].text));
        QCOMPARE(frm->ListView2->topLevelItemCount(), 2);
        QCOMPARE(row(frm->ListView2, 0).name, QString("Home"));
        QCOMPARE(row(frm->ListView2, 1).name, QString("Work"));
    }

    void deletingTheRecordedListSurvivesARestart() {
        store().AddFavourite(lab::Fast, "Fast");
        store().AddFavourite(lab::Slow, "Slow");
        {
            auto frm = makeWindow();
            MessageBox::setNextAnswer(QMessageBox::Yes);
            frm->DeleteIPList2->trigger(); // the "Tools" twin of the list menu's entry
            QCOMPARE(MessageBox::takeAnswered().size(), 1);
            QCOMPARE(frm->StatusText[1], QString("Recorded List Delete"));
            QCOMPARE(frm->ListView1->topLevelItemCount(), 0);
            // Nothing deleted lingers: not pinged unseen, not shown as a favourite.
            QVERIFY(frm->AddressList.isEmpty());
            QCOMPARE(frm->ListView2->topLevelItemCount(), 0);
        }
        auto again = makeWindow();
        QCOMPARE(again->ListView1->topLevelItemCount(), 0);
        QCOMPARE(again->ListView2->topLevelItemCount(), 0);
    }

    void onlyAClickRemembersARow() {
        store().AddFavourite(lab::Fast, "Fast");
        store().AddFavourite(lab::Slow, "Slow");
        auto frm = makeWindow();
        showQuickly(*frm);
        clickRow(frm->ListView1, 0);
        QCOMPARE(frm->SelectedAddress, QString(lab::Fast));
        QTest::keyClick(frm->ListView1, Qt::Key_Down); // the keyboard moves the selection...
        QCOMPARE(frm->ListView1->selectedItems().value(0), frm->ListView1->topLevelItem(1));
        QCOMPARE(frm->SelectedAddress, QString(lab::Fast)); // ...but remembers nothing
        QCOMPARE(frm->SelectedName, QString("Fast"));
        // A click on the favourites takes the ping list's selection.
        frm->PageControl1->setCurrentIndex(1);
        QTest::mouseClick(frm->ListView2->viewport(), Qt::LeftButton);
        QCOMPARE(frm->SelectedAddress, QString(lab::Slow));
        QCOMPARE(frm->SelectedName, QString("Slow"));
    }

    // --- splash and tray ---

    void splashAtFirstShowingOnly() {
        store().SaveGeometry(290, 400, 30, 40);
        auto frm = makeWindow();
        frm->move(0, 0);
        bool splashSeen = false;
        QTimer closeSplash;
        connect(&closeSplash, &QTimer::timeout, [&] {
            auto *splash = qobject_cast<TAboutfrm *>(QApplication::activeModalWidget());
            if (!splash)
                return;
            splashSeen = !frm->isVisible(); // the window shows only once the splash has gone
            QCOMPARE(splash->Timer1->interval(), 3000);
            splash->close();
        });
        closeSplash.start(20);
        frm->show();
        QVERIFY(splashSeen);
        QCOMPARE(frm->pos(), QPoint(30, 40)); // then the stored geometry
        closeSplash.stop();

        // No notification area on this platform: minimizing keeps a way back.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        frm->Minimizetotray1->trigger();
        QVERIFY(frm->isVisible());
        QVERIFY(frm->isMinimized());
        QVERIFY(!frm->TrayIcon1->Active());
        // Minimized as a normal window that may be minimized, told to the native window too
        // (mutter on XWayland shows what that does; see mutter-minimize.sh).
        QCOMPARE(frm->windowType(), Qt::Window);
        QCOMPARE(frm->windowHandle()->flags(), frm->windowFlags());
        QVERIFY(frm->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(frm->windowFlags() & Qt::WindowStaysOnTopHint);
        frm->showNormal();
        QTRY_COMPARE(frm->windowType(), Qt::Tool);
        QCOMPARE(frm->windowHandle()->flags(), frm->windowFlags());
        QVERIFY(frm->windowFlags() & Qt::WindowStaysOnTopHint);
        QTRY_VERIFY(frm->isVisible());
        QVERIFY(frm->findChildren<TAboutfrm *>().isEmpty()); // no second splash
    }

    void aboutBoxesOpenWithoutWaiting() {
        auto frm = makeWindow();
        frm->About1->trigger();
        frm->About1->trigger();
        const auto boxes = frm->findChildren<TAboutBox *>();
        QCOMPARE(boxes.size(), 2);
        QVERIFY(boxes[0]->isVisible());
        QCOMPARE(boxes[0]->URL2->address(), TZolPingFrm::webSiteAddress());
        QPointer<TAboutBox> first = boxes[0];
        first->OKButton->click();
        QTRY_VERIFY(first.isNull()); // each frees itself
        QCOMPARE(frm->findChildren<TAboutBox *>().size(), 1);
    }

    void rowMenuFromTheKeyboard_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("ping list, Menu key")
            << "ListView1" << int(Qt::Key_Menu) << Qt::KeyboardModifiers();
        QTest::newRow("ping list, Shift+F10")
            << "ListView1" << int(Qt::Key_F10) << Qt::KeyboardModifiers(Qt::ShiftModifier);
        QTest::newRow("favourites, Shift+F10")
            << "ListView2" << int(Qt::Key_F10) << Qt::KeyboardModifiers(Qt::ShiftModifier);
    }

    void rowMenuFromTheKeyboard() {
        QFETCH(QString, list);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        store().AddFavourite(lab::Fast, "Fast");
        auto frm = makeWindow();
        showQuickly(*frm);
        auto *view = frm->findChild<QTreeWidget *>(list);
        frm->PageControl1->setCurrentWidget(view->parentWidget());
        view->setFocus();
        view->setCurrentItem(view->topLevelItem(0));
        QVERIFY(!frm->PopupMenu1->isVisible());
        QTest::keyClick(view, Qt::Key(key), modifiers);
        QTRY_VERIFY(frm->PopupMenu1->isVisible());
        frm->PopupMenu1->close();
    }

    void statusPanelsNameTheirRole_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::newRow("status") << 0 << "Status";
        QTest::newRow("activity") << 1 << "Activity";
    }

    void statusPanelsNameTheirRole() {
        QFETCH(int, index);
        QFETCH(QString, name);
        auto frm = makeWindow();
        QStringList texts{"", ""};
        texts[index] = "Refreshing";
        frm->StatusBar1->showTexts(texts);
        QAccessibleInterface *panel =
            QAccessible::queryAccessibleInterface(frm->StatusBar1->panel(index));
        QVERIFY(panel);
        QCOMPARE(panel->text(QAccessible::Name), name);
        QCOMPARE(panel->text(QAccessible::Description), QString("Refreshing"));
        texts[index] = "Ready";
        frm->StatusBar1->showTexts(texts);
        QCOMPARE(panel->text(QAccessible::Name), name);
        QCOMPARE(panel->text(QAccessible::Description), QString("Ready"));
    }

    // The silver panels set their text colour with their fill: a dark theme's light text would
    // not read on silver.
    void statusPanelsKeepTheirContrast_data() {
        QTest::addColumn<QColor>("text");
        QTest::newRow("light theme") << QColor(Qt::black);
        QTest::newRow("dark theme") << QColor(0xee, 0xee, 0xee);
    }

    void statusPanelsKeepTheirContrast() {
        QFETCH(QColor, text);
        const QPalette before = QApplication::palette();
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        QPalette palette = before;
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::Window,
                         QColor(0xff - text.red(), 0xff - text.green(), 0xff - text.blue()));
        QApplication::setPalette(palette);
        auto frm = makeWindow();
        frm->StatusBar1->showTexts({"Ready", ""});
        const QImage image = frm->StatusBar1->panel(0)->grab().toImage();
        int black = 0;
        int light = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 20; x < image.width(); ++x) { // right of the icon
                const int grey = qGray(image.pixel(x, y));
                black += grey < 0x30;
                light += grey > 0xd8;
            }
        }
        QVERIFY2(black > 10, qPrintable(QString::number(black)));
        QCOMPARE(light, 0);
    }

    // Assistive technology meets nothing nameless in the bars: the tool bar's hidden extension
    // button and the status bar's size grip are left out of the tree.
    void barsHaveNoNamelessChildren_data() {
        QTest::addColumn<QString>("bar");
        QTest::newRow("tool bar") << "ToolBar1";
        QTest::newRow("status bar") << "StatusBar1";
    }

    void barsHaveNoNamelessChildren() {
        QFETCH(QString, bar);
        auto frm = makeWindow();
        showQuickly(*frm);
        QAccessibleInterface *root =
            QAccessible::queryAccessibleInterface(frm->findChild<QWidget *>(bar));
        QVERIFY(root);
        QList<QAccessibleInterface *> pending{root};
        while (!pending.isEmpty()) {
            QAccessibleInterface *node = pending.takeFirst();
            for (int i = 0; i < node->childCount(); ++i) {
                QAccessibleInterface *child = node->child(i);
                QVERIFY(child);
                const QObject *object = child->object();
                QVERIFY2(!child->text(QAccessible::Name).trimmed().isEmpty(),
                         qPrintable(QStringLiteral("%1 (%2)").arg(
                             object ? object->objectName() : QString(),
                             object ? object->metaObject()->className() : "")));
                pending.append(child);
            }
        }
    }

    // The tab list is named by what it is, not by its current tab; its tabs are its children,
    // and pressing one shows its page.
    void tabListHasItsOwnName() {
        auto frm = makeWindow();
        showQuickly(*frm);
        QAccessibleInterface *list =
            QAccessible::queryAccessibleInterface(frm->PageControl1->tabBar());
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::PageTabList);
        QCOMPARE(list->text(QAccessible::Name), QString("Lists"));
        QCOMPARE(list->childCount(), 2);
        const QStringList names{"Ping", "Favourite List"};
        for (int i = 0; i < 2; ++i) {
            QAccessibleInterface *tab = list->child(i);
            QVERIFY(tab);
            QCOMPARE(tab->role(), QAccessible::PageTab);
            QCOMPARE(tab->text(QAccessible::Name), names[i]);
            QCOMPARE(tab->parent(), list);
            QCOMPARE(list->indexOfChild(tab), i);
            QCOMPARE(tab->state().selected, i == 0);
            QVERIFY(list->rect().contains(tab->rect()));
        }
        QAccessibleInterface *favourites = list->child(1);
        QCOMPARE(list->childAt(favourites->rect().center().x(), favourites->rect().center().y()),
                 favourites);
        favourites->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(frm->PageControl1->currentWidget(), frm->TabSheet2);
        QVERIFY(favourites->state().selected);
        QVERIFY(!list->child(0)->state().selected);
        QCOMPARE(list->text(QAccessible::Name), QString("Lists"));
    }

    // --- statistics, state cues, history, export and import ---

    void rowsShowWhatWasMeasured() {
        store().AddFavourite(lab::Fast, "Fast");
        store().AddFavourite(lab::Flaky, "Flaky");
        store().AddFavourite(lab::Slow, "Slow");
        auto frm = makeWindow();
        frm->RepeatPing->SetTimeout(200);
        QTreeWidgetItem *fast = frm->ListView1->topLevelItem(0);
        QTreeWidgetItem *flaky = frm->ListView1->topLevelItem(1);
        QCOMPARE(fast->data(0, Qt::AccessibleDescriptionRole).toString(),
                 QString("Not measured yet"));
        QCOMPARE(stateOf(fast), HostState::NotMeasured);

        QVERIFY(lab::SetAnswering("flaky", false));
        for (int pass = 1; pass <= 3; ++pass) {
            frm->PingTimerTimer();
            QCOMPARE(stateOf(flaky), pass < 3 ? HostState::Lossy : HostState::Down);
            checkStateWord(flaky);
        }
        QVERIFY(lab::SetAnswering("flaky", true));
        frm->PingTimerTimer();
        QCOMPARE(stateOf(flaky), HostState::Lossy); // back, with losses among its last ten
        QCOMPARE(stateOf(fast), HostState::Good);
        checkStateWord(fast);
        checkStateWord(flaky);
        QCOMPARE(frm->hostStats().find(lab::Flaky)->lastCameBack().has_value(), true);

        const QString tip = fast->data(0, Qt::ToolTipRole).toString();
        QVERIFY2(tip.contains("Sent 4, answered 4"), qPrintable(tip));
        QVERIFY2(
            flaky->data(2, Qt::AccessibleDescriptionRole).toString().contains("Sent 4, answered 1"),
            qPrintable(flaky->data(2, Qt::AccessibleDescriptionRole).toString()));
        // The Ping text is what it always was.
        QVERIFY(flaky->text(2).endsWith("< ms"));

        // Forgotten with the row.
        frm->ListView1->setCurrentItem(flaky);
        frm->RemoveIPfromlist1Click();
        QVERIFY(!frm->hostStats().find(lab::Flaky));
        frm->ToolButton4->click();
        QCOMPARE(frm->hostStats().size(), 0);
    }

    void historyOfTheClickedRow() {
        store().AddFavourite(lab::Fast, "Fast");
        auto frm = makeWindow();
        showQuickly(*frm);
        frm->History1->trigger(); // no row clicked yet: nothing to show
        QVERIFY(frm->findChildren<HistoryWindow *>().isEmpty());
        frm->PingTimerTimer();
        clickRow(frm->ListView1, 0);
        frm->History1->trigger();
        frm->History1->trigger();
        const auto windows = frm->findChildren<HistoryWindow *>();
        QCOMPARE(windows.size(), 2);
        QCOMPARE(windows[0]->address(), QString(lab::Fast));
        QVERIFY(windows[0]->isVisible());
        QVERIFY(windows[0]->windowTitle().contains("Fast"));
        QPointer<HistoryWindow> first = windows[0];
        first->close();
        QTRY_VERIFY(first.isNull());
        frm->PingTimerTimer(); // the one still open follows the refresh
        QCOMPARE(frm->findChildren<HistoryWindow *>().size(), 1);
    }

    void exportAndImportTheList() {
        store().AddFavourite(lab::Fast, "Frankfurt, \"Main\"\tEU");
        store().AddFavourite(lab::Slow, "東京 サーバー");
        store().AddFavourite(lab::Fast6, "Six");
        auto frm = makeWindow();
        const QString listFile = m_config.filePath("hosts.txt");
        FileDialog::setNextFileName(listFile);
        frm->ExportList1->trigger();
        QVERIFY(QFile::exists(listFile));

        MessageBox::setNextAnswer(QMessageBox::Yes);
        frm->DeleteRecordList1->trigger();
        QCOMPARE(MessageBox::takeAnswered().size(), 1);
        QCOMPARE(frm->ListView1->topLevelItemCount(), 0);
        for (int round = 0; round < 2; ++round) { // twice: nothing changes
            FileDialog::setNextFileName(listFile);
            MessageBox::setNextAnswer(QMessageBox::Yes);
            frm->ImportList1->trigger();
            QCOMPARE(MessageBox::takeAnswered().size(), 1);
            QCOMPARE(frm->ListView1->topLevelItemCount(), 3);
            QCOMPARE(frm->AddressList, (QStringList{lab::Fast, lab::Slow, lab::Fast6}));
            QCOMPARE(row(frm->ListView1, 0).name, QString("Frankfurt, \"Main\"\tEU"));
            QCOMPARE(row(frm->ListView1, 1).name, QString("東京 サーバー"));
            QCOMPARE(row(frm->ListView1, 2).name, QString("Six"));
            QCOMPARE(frm->ListView2->topLevelItemCount(), 3);
            QCOMPARE(store().LoadPingList().size(), 3);
        }

        // Another form of a listed IPv6 address is the same host: it is renamed, not added.
        QFile other(m_config.filePath("other.txt"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("FD5A:0001:0000:0000:0000:0000:0000:0010\tSix again\n[fd5a:1::11]\tSlow six\n");
        other.close();
        FileDialog::setNextFileName(other.fileName());
        MessageBox::setNextAnswer(QMessageBox::Yes);
        frm->ImportList1->trigger();
        QCOMPARE(MessageBox::takeAnswered().size(), 1);
        QCOMPARE(frm->AddressList, (QStringList{lab::Fast, lab::Slow, lab::Fast6, lab::Slow6}));
        QCOMPARE(store().LoadPingList().size(), 4);
        QCOMPARE(store().LoadPingList()[2], (RecordedHost{lab::Fast6, "Six again"}));

        // One bad line: nothing is imported, and the box names the line.
        QFile bad(m_config.filePath("bad.txt"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("198.18.0.14 Twice\n# a comment\n198.18.0.300 Nowhere\n");
        bad.close();
        FileDialog::setNextFileName(bad.fileName());
        MessageBox::setNextAnswer(QMessageBox::Ok);
        frm->ImportList1->trigger();
        const auto boxes = MessageBox::takeAnswered();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].text.contains("line 3"), qPrintable(boxes[0].text));
        QCOMPARE(frm->ListView1->topLevelItemCount(), 4);
        QCOMPARE(store().LoadPingList().size(), 4);

        FileDialog::setNextFileName(QString()); // cancelled: nothing happens
        frm->ImportList1->trigger();
    }

    void exportThePingLog() {
        store().AddFavourite(lab::Fast, "Fast, the one");
        store().AddFavourite(lab::UnreachableForWindow, "Gone");
        store().AddFavourite(lab::Fast6, "Six");
        auto frm = makeWindow();
        frm->RepeatPing->SetTimeout(200);
        frm->PingTimerTimer();
        frm->PingTimerTimer();
        QCOMPARE(frm->pingLog().size(), 6);

        const QString logFile = m_config.filePath("log.csv");
        FileDialog::setNextFileName(logFile);
        frm->ExportPingLog1->trigger();
        QFile csv(logFile);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = csv.readAll().split('\n');
        QCOMPARE(lines[0].trimmed(), QByteArray("time,name,address,round_trip_ms,result"));
        QVERIFY2(lines[1].contains(",\"Fast, the one\",198.18.0.10,"), lines[1].constData());
        QVERIFY2(lines[2].trimmed().endsWith(",Gone,198.18.8.8,,Unreachable"),
                 lines[2].constData());
        QVERIFY2(lines[3].contains(",Six,fd5a:1::10,"), lines[3].constData());

        // A file that cannot be written: the message names it, and nothing is left behind.
        const QString unwritable = m_config.filePath("log.csv/inside.csv");
        FileDialog::setNextFileName(unwritable);
        MessageBox::setNextAnswer(QMessageBox::Ok);
        frm->ExportPingLog1->trigger();
        const auto boxes = MessageBox::takeAnswered();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].text.contains(unwritable), qPrintable(boxes[0].text));
        QCOMPARE(QDir(m_config.path()).entryList(QDir::Files).filter("csv"),
                 QStringList{"log.csv"});
    }

    void webSiteEntriesOpenThePage() {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        auto frm = makeWindow();
        frm->ZolWebSite3->trigger();
        frm->ZolWebSite2->trigger();
        QDesktopServices::unsetUrlHandler("https");
        QCOMPARE(catcher.opened, QList<QUrl>(2, QUrl(TZolPingFrm::webSiteAddress())));
    }

    void anErrorInAHandlerIsShownAndTheProgramGoesOn() {
        // The config folder cannot be made: writing the store fails.
        QFile blocker(m_config.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        qputenv("XDG_CONFIG_HOME", m_config.filePath("file/config").toUtf8());
        auto frm = makeWindow();
        frm->RequestAdd(lab::Fast);
        frm->ListView1->setCurrentItem(frm->ListView1->topLevelItem(0));
        frm->ListView1Click();
        MessageBox::setNextAnswer(QMessageBox::Ok);
        frm->StoreIp1->trigger();
        const auto boxes = MessageBox::takeAnswered();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QVERIFY2(boxes[0].text.contains("config"), qPrintable(boxes[0].text));
        frm->PingTimerTimer(); // still running
        QVERIFY(row(frm->ListView1, 0).ping.endsWith("< ms"));

        // Geometry comes back at every activation and is saved with every mouse movement: one
        // box for each, not one per activation or movement.
        for (int i = 0; i < 3; ++i) // a box too many would wait for one of these
            MessageBox::setNextAnswer(QMessageBox::Ok);
        showQuickly(*frm);
        frm->FormActivate();
        for (int i = 0; i < 3; ++i) {
            QMouseEvent move(QEvent::MouseMove, QPointF(5, 5 + i), QPointF(5, 5 + i), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(frm.get(), &move);
        }
        frm->resize(300, 420);
        QStringList geometryBoxes;
        for (const MessageBox::Shown &box : MessageBox::takeAnswered())
            geometryBoxes.append(box.text.section(' ', 0, 1));
        geometryBoxes.sort();
        QCOMPARE(geometryBoxes, (QStringList{"Cannot read", "Cannot write"}));
        MessageBox::show(frm.get(), QMessageBox::NoIcon, "", "", QMessageBox::Ok); // unqueue
        MessageBox::takeAnswered();
    }

    void anInnerHandlersErrorStopsTheOuterOneAndIsShownOnce() {
        auto frm = makeWindow();
        bool outerWentOn = false;
        MessageBox::setNextAnswer(QMessageBox::Ok);
        frm->runHandler([&] {
            frm->runHandler([] { throw std::runtime_error("inner"); });
            outerWentOn = true;
        });
        QVERIFY(!outerWentOn);
        // The guard is down again after an error: the next handler's error is shown as well,
        // not passed on to the event loop.
        MessageBox::setNextAnswer(QMessageBox::Ok);
        frm->runHandler([] { throw 42; });
        const auto boxes = MessageBox::takeAnswered();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].text, QString("inner"));
        QCOMPARE(boxes[1].text, QString("An unexpected error occurred."));
    }

    // --- a stored place off every screen ---

    void aStoredPlaceOffTheScreenComesWhollyOnScreen() {
        // Left=2600: the second monitor it was on has been unplugged.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(screen.right() < 2600, qPrintable(QString::number(screen.width())));
        store().SaveGeometry(300, 420, 2600, 50);
        auto frm = makeWindow();
        showQuickly(*frm);
        QVERIFY2(screen.contains(frm->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2").arg(frm->x()).arg(frm->y())));
        QCOMPARE(frm->frameGeometry().size(), QSize(300, 420));
        QCOMPARE(frm->frameGeometry().top(), 50);
        frm->FormActivate(); // the place is restored at every activation: still on screen
        QVERIFY(screen.contains(frm->frameGeometry()));

        // Partly on the screen: wholly on it, moved as little as it takes.
        const QPoint partly(screen.right() - 100, screen.bottom() - 100);
        store().SaveGeometry(300, 420, partly.x(), partly.y());
        frm->FormActivate();
        QCOMPARE(frm->frameGeometry(),
                 QRect(screen.right() - 299, screen.bottom() - 419, 300, 420));

        // On the screen: where the user put it, exactly.
        const QRect on(screen.left() + 20, screen.top() + 30, 300, 420);
        store().SaveGeometry(on.width(), on.height(), on.left(), on.top());
        frm->FormActivate();
        QCOMPARE(frm->frameGeometry(), on);
    }

    // ---- Export and import List: only what export writes, a question first, the dates kept,
    // ---- a full disk reported; addresses as people type them
private:
    // Writes `content` to `name` in the config folder and returns its path.
    QString listFile(const QString &name, const QByteArray &content) {
        const QString path = m_config.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }

    // The favourites list as "name|date" lines.
    static QStringList favouriteRows(TZolPingFrm &frm) {
        QStringList rows;
        for (int i = 0; i < frm.ListView2->topLevelItemCount(); ++i)
            rows << frm.ListView2->topLevelItem(i)->text(0) + u'|' +
                        frm.ListView2->topLevelItem(i)->text(1);
        return rows;
    }

private slots:
    void importAsksFirstAndKeepsTheDates() {
        const QString today = formatDateStamp(QDate::currentDate(), QLocale());
        const QString path = listFile("hosts.txt", "# Zol Ping host list\n"
                                                   "198.18.0.10\tFrankfurt\t03/01/2019\n"
                                                   "198.18.0.11\tSlow\t\n");
        auto frm = makeWindow();
        FileDialog::setNextFileName(path);
        MessageBox::setNextAnswer(QMessageBox::No);
        frm->ImportList1->trigger();
        const auto asked = MessageBox::takeAnswered();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].icon, QMessageBox::Question);
        QCOMPARE(asked[0].caption, QString("Import List"));
        QCOMPARE(asked[0].text, QString("Import 2 hosts from hosts.txt?"));
        QCOMPARE(asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(frm->ListView1->topLevelItemCount(), 0);
        QCOMPARE(frm->ListView2->topLevelItemCount(), 0);
        QVERIFY(store().LoadPingList().isEmpty());

        FileDialog::setNextFileName(path);
        MessageBox::setNextAnswer(QMessageBox::Yes);
        frm->ImportList1->trigger();
        QCOMPARE(MessageBox::takeAnswered().size(), 1);
        QCOMPARE(frm->AddressList, (QStringList{lab::Fast, lab::Slow}));
        // The file's date where it has one, today's where it has none.
        QCOMPARE(favouriteRows(*frm), (QStringList{"Frankfurt|03/01/2019", "Slow|" + today}));
        QCOMPARE(store().LoadFavourites().at(0).dateAdded, QString("03/01/2019"));
    }

    void importOfOneHostAsksForOne() {
        const QString path = listFile("one.txt", "198.18.0.10\tFrankfurt\t03/01/2019\n");
        auto frm = makeWindow();
        FileDialog::setNextFileName(path);
        MessageBox::setNextAnswer(QMessageBox::Yes);
        frm->ImportList1->trigger();
        const auto asked = MessageBox::takeAnswered();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].text, QString("Import 1 host from one.txt?"));
        QCOMPARE(frm->AddressList, QStringList{lab::Fast});
    }

    void importOfAFileWithoutHostsSaysSo() {
        const QString path = listFile("empty.txt", "# nothing here yet\n\n");
        auto frm = makeWindow();
        FileDialog::setNextFileName(path);
        MessageBox::setNextAnswer(QMessageBox::Ok);
        frm->ImportList1->trigger();
        const auto boxes = MessageBox::takeAnswered();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QString("Nothing was imported from empty.txt: it lists no hosts."));
        QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    void importRefusesWhatExportNeverWrites_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("named"); // what the box must say
        QTest::newRow("a web server's access log")
            << QByteArray("198.18.0.10 - - [14/Dec/2026:09:01:02 +0100] \"GET / HTTP/1.1\" 200 "
                          "512\n198.18.0.11 - - [14/Dec/2026:09:01:03 +0100] \"GET /a HTTP/1.1\" "
                          "404 0\n")
            << "line 1: \"198.18.0.10 - - [14/Dec/2026:09:01:02 +0100] \"GET / HTTP/1.1\" 200 "
               "512\": no tab";
        QTest::newRow("a good line before a bad one")
            << QByteArray("198.18.0.10\tFast\t\n198.18.0.11 Slow\n") << "line 2: ";
        QTest::newRow("lone carriage returns as line ends")
            << QByteArray("# Zol Ping host list\r198.18.0.10\tFast\t\r") << "line 1: ";
        QTest::newRow("a name longer than a name may be")
            << "198.18.0.10\t" + QByteArray(256, 'n') + "\t\n"
            << "line 1: \"198.18.0.10\\t" + QString(68, u'n') +
                   "...\": the name is longer than 255 characters";
        QTest::newRow("a letter under five accents")
            << "198.18.0.10\th" + QString(5, QChar(0x301)).toUtf8() + "\t\n"
            << "line 1: \"198.18.0.10\\th" + QString(5, QChar(0x301)) +
                   "\\t\": the name has more than 4 combining marks (accents) on one character";
        QTest::newRow("a link-local host of an interface not here")
            << QByteArray("fe80::1%wlp2s0\tRouter\t\n")
            << "line 1: \"fe80::1%wlp2s0\\tRouter\\t\": no interface wlp2s0 on this machine";
        QTest::newRow("more bad lines than the box names")
            << QByteArray("x\n").repeated(1000)
            << "line 20: \"x\": no tab: a line holds an address, "
               "a name and a date separated by tabs\nand 980 more";
        QTest::newRow("0.0.0.0") << QByteArray("0.0.0.0\tAll\t\n") << "not the address of a host";
    }

    void importRefusesWhatExportNeverWrites() {
        QFETCH(QByteArray, content);
        QFETCH(QString, named);
        const QString path = listFile("notalist.txt", content);
        auto frm = makeWindow();
        FileDialog::setNextFileName(path);
        MessageBox::setNextAnswer(QMessageBox::Ok);
        frm->ImportList1->trigger();
        const auto boxes = MessageBox::takeAnswered();
        QCOMPARE(boxes.size(), 1); // the warning, no question
        QCOMPARE(boxes[0].icon, QMessageBox::Warning);
        QVERIFY2(boxes[0].text.startsWith("Nothing was imported from notalist.txt:\nline "),
                 qPrintable(boxes[0].text));
        QVERIFY2(boxes[0].text.contains(named), qPrintable(boxes[0].text));
        QCOMPARE(frm->ListView1->topLevelItemCount(), 0);
        QVERIFY(store().LoadPingList().isEmpty());
    }

    // Export and import between machines: each host keeps its own date.
    void exportedDatesComeBack() {
        const auto storeOn = [](const QDate &day) {
            return Store(
                Store::defaultFilePath(), [day] { return day; }, QLocale());
        };
        storeOn(QDate(2019, 1, 3)).AddFavourite(lab::Fast, "Frankfurt");
        storeOn(QDate(2024, 2, 29)).AddFavourite(lab::Slow, "Slow");
        const QStringList dated = {"Frankfurt|" + formatDateStamp(QDate(2019, 1, 3), QLocale()),
                                   "Slow|" + formatDateStamp(QDate(2024, 2, 29), QLocale())};
        auto frm = makeWindow();
        const QString path = m_config.filePath("export.txt");
        FileDialog::setNextFileName(path);
        frm->ExportList1->trigger();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 5); // two comment lines, two hosts, and after the last line end
        QCOMPARE(lines[2],
                 QString("%1\tFrankfurt\t%2").arg(lab::Fast, dated[0].section('|', 1)).toUtf8());
        QCOMPARE(lines[3],
                 QString("%1\tSlow\t%2").arg(lab::Slow, dated[1].section('|', 1)).toUtf8());

        QVERIFY(QFile::remove(store().filePath()));
        auto other = makeWindow(); // the other machine
        FileDialog::setNextFileName(path);
        MessageBox::setNextAnswer(QMessageBox::Yes);
        other->ImportList1->trigger();
        QCOMPARE(MessageBox::takeAnswered().size(), 1);
        QCOMPARE(favouriteRows(*other), dated);
    }

    void addingAnAddressOfNoHostIsRefused_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("0.0.0.0") << "0.0.0.0";
        QTest::newRow("0.0.0.0, zero-padded") << "000.000.000.000";
        QTest::newRow("0.0.0.0 in a short form") << "0.0.00";
        QTest::newRow("255.255.255.255") << "255.255.255.255";
    }

    void addingAnAddressOfNoHostIsRefused() {
        QFETCH(QString, typed);
        auto frm = makeWindow();
        frm->Edit1->setText(typed);
        frm->Edit2->setText("Everyone");
        MessageBox::setNextAnswer(QMessageBox::Ok);
        frm->ToolButton1->click();
        QTRY_COMPARE(frm->StatusText[0], QString("Lookup Error"));
        const auto boxes = MessageBox::takeAnswered();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QString("Unknown host ip not added to list - Try again?"));
        QCOMPARE(frm->ListView1->topLevelItemCount(), 0);
        QVERIFY(frm->AddressList.isEmpty());
    }

    // A zero-padded part is decimal in the window, typed or imported: 198.18.0.010 is the test
    // host 198.18.0.10, not 198.18.0.8 as the classic octal reading would have it.
    void zeroPaddedAddressesAreDecimal() {
        auto frm = makeWindow();
        frm->Ping1->SetTimeout(300); // the octal reading would wait for a host that is not there
        frm->Edit1->setText("198.18.0.010");
        frm->Edit2->setText("Padded");
        frm->ToolButton1->click();
        QCOMPARE(frm->StatusText[0], QString("Ip added"));
        QCOMPARE(frm->AddressList, QStringList{lab::Fast});
        QCOMPARE(row(frm->ListView1, 0).ip, QString(lab::Fast));

        frm->ToolButton4->click(); // the same through an import
        FileDialog::setNextFileName(listFile("padded.txt", "198.18.000.011\tSlow\t\n"));
        MessageBox::setNextAnswer(QMessageBox::Yes);
        frm->ImportList1->trigger();
        QCOMPARE(MessageBox::takeAnswered().size(), 1);
        QCOMPARE(frm->AddressList, QStringList{lab::Slow});
    }

    // Both exports to a disk that fills up: a box names the file and the cause, and no file,
    // whole or cut, is left.
    void exportToAFullDisk_data() {
        QTest::addColumn<bool>("pingLog");
        QTest::newRow("Export List") << false;
        QTest::newRow("Export Ping Log") << true;
    }

    void exportToAFullDisk() {
        QFETCH(bool, pingLog);
        const SmallFilesystem disk(8 * 1024);
        if (!disk.isMounted())
            QSKIP("needs a filesystem of its own: run as root through tests/netlab/lab.sh");
        // Long names make a few hosts (and a few echoes) more than the disk holds.
        const QString longName(3000, u'n');
        store().AddFavourite(lab::Fast, longName);
        store().AddFavourite(lab::Slow, longName);
        store().AddFavourite(lab::Twice, longName);
        auto frm = makeWindow();
        if (pingLog) {
            frm->PingTimerTimer();
            frm->PingTimerTimer();
            QCOMPARE(frm->pingLog().size(), 6);
        }
        const QString path = disk.filePath(pingLog ? "log.csv" : "hosts.txt");
        FileDialog::setNextFileName(path);
        MessageBox::setNextAnswer(QMessageBox::Ok);
        (pingLog ? frm->ExportPingLog1 : frm->ExportList1)->trigger();
        const auto boxes = MessageBox::takeAnswered();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes[0].text, QString("Cannot write %1: No space left on device").arg(path));
        QCOMPARE(
            QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
    }

    // ---- Names: at most 255 characters and 4 combining marks on a character, typed or
    // ---- imported; a name recorded before that rule is shown cut down

    void typedNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem"); // empty: the host is added
        const QString accent(QChar(0x301));
        QTest::newRow("255 characters") << QString(255, u'n') << "";
        QTest::newRow("255 characters outside the BMP")
            << QString::fromUtf8("🎮").repeated(255) << "";
        QTest::newRow("four accents on a letter") << "Sao Joa" + accent.repeated(4) << "";
        QTest::newRow("256 characters")
            << QString(256, u'n') << "Not added: the name is longer than 255 characters.";
        QTest::newRow("five accents on a letter")
            << "h" + accent.repeated(5)
            << "Not added: the name has more than 4 combining marks (accents) on one character.";
        QTest::newRow("32,766 accents") << "h" + accent.repeated(32766)
                                        << "Not added: the name has more than 4 combining marks "
                                           "(accents) on one character.";
    }

    void typedNames() {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        auto frm = makeWindow();
        frm->Edit1->setText(lab::Fast);
        frm->Edit2->setText(name);
        if (!problem.isEmpty())
            MessageBox::setNextAnswer(QMessageBox::Ok);
        frm->ToolButton1->click();
        if (problem.isEmpty()) {
            QCOMPARE(frm->AddressList, QStringList{lab::Fast});
            QCOMPARE(row(frm->ListView1, 0).name, name);
            return;
        }
        const auto boxes = MessageBox::takeAnswered();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes[0].text, problem);
        QVERIFY(frm->AddressList.isEmpty());
        QCOMPARE(frm->Edit1->text(), QString(lab::Fast)); // kept, to be put right
        QCOMPARE(frm->Edit2->text(), name);
    }

    // Favourites recorded before the rule: the lists show them cut down (and, as any name, cut
    // at their right end where the column is too narrow); the store keeps them as they were.
    void storedNamesBreakingTheRuleAreShownCutDown() {
        const QString accent(QChar(0x301));
        store().AddFavourite(lab::Fast, "h" + accent.repeated(32766));
        store().AddFavourite(lab::Slow, QString(300, u'n'));
        auto frm = makeWindow();
        QCOMPARE(row(frm->ListView1, 0).name, "h" + accent.repeated(4));
        QCOMPARE(row(frm->ListView1, 1).name, QString(255, u'n'));
        QCOMPARE(row(frm->ListView2, 0).name, "h" + accent.repeated(4));
        QCOMPARE(row(frm->ListView2, 1).name, QString(255, u'n'));
        QCOMPARE(store().LoadPingList().at(1).name, QString(300, u'n'));
    }

    // ---- IPv6 addresses are not held to the length check of the Ip Address field

    void shortIpv6AddressesAreTaken_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("::1") << "::1";
        QTest::newRow("[::1]") << "[::1]";
        QTest::newRow(" ::1 with blanks") << "  ::1  ";
    }

    void shortIpv6AddressesAreTaken() {
        QFETCH(QString, typed);
        auto frm = makeWindow();
        frm->Edit1->setText(typed);
        frm->ToolButton1->click();
        QCOMPARE(frm->AddressList, QStringList{"::1"});
        QVERIFY(row(frm->ListView1, 0).ping.endsWith("< ms"));
    }

    // ---- Link-local favourites: one host whatever form its zone was written in, and one whose
    // ---- interface has gone is shown unreachable

    void aFavouriteWhoseInterfaceHasGoneIsUnreachable() {
        store().AddFavourite("fe80::1%nosuchif0", "Unplugged");
        store().AddFavourite(lab::Fast, "Fast");
        auto frm = makeWindow();
        QCOMPARE(frm->AddressList, (QStringList{"fe80::1%nosuchif0", lab::Fast}));
        frm->PingTimerTimer();
        QCOMPARE(row(frm->ListView1, 0).ping, QString("Unreachable"));
        QVERIFY(row(frm->ListView1, 1).ping.endsWith("< ms"));
        QVERIFY(stateOf(frm->ListView1->topLevelItem(0)) != HostState::NotMeasured);
    }

    void aZoneByIndexIsNamed() {
        store().AddFavourite("fe80::5a:10%1", "By index"); // as an older version recorded it
        auto frm = makeWindow();
        QCOMPARE(frm->AddressList, QStringList{"fe80::5a:10%lo"});
        const QString path = listFile("zones.txt", "fe80::5a:10%lo\tA\nfe80::5a:10%1\tB\n"
                                                   "fe80::5a:10%01\tC\n");
        FileDialog::setNextFileName(path);
        MessageBox::setNextAnswer(QMessageBox::No);
        frm->ImportList1->trigger();
        QCOMPARE(MessageBox::takeAnswered().at(0).text, QString("Import 1 host from zones.txt?"));
    }

    // ---- Import reads regular files only, without waiting on a FIFO

    void importOfAFifoIsRefusedAtOnce() {
        const QString path = m_config.filePath("hosts.fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        auto frm = makeWindow();
        FileDialog::setNextFileName(path);
        MessageBox::setNextAnswer(QMessageBox::Ok);
        frm->ImportList1->trigger();
        const auto boxes = MessageBox::takeAnswered();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text,
                 QString("Cannot read %1: it is not a regular file (a FIFO)").arg(path));
    }

    // ---- The list file is read and the hosts written on a thread of their own: the window
    // ---- goes on meanwhile, and shows the hosts once they are in the store

    void importWaitsForABusyStoreWhileTheWindowGoesOn() {
        store().AddFavourite(lab::Fast6, "Six");
        auto frm = makeWindow();
        const QString path = listFile(
            "busy.txt", QString("%1\tFast\n%2\tSlow\n").arg(lab::Fast, lab::Slow).toUtf8());
        // Another copy of the program holds the store's write lock for a moment.
        const OtherStoreCopy otherCopy(store().filePath(), "BEGIN IMMEDIATE;", 500);

        // The window's events run while the import waits; its rows are not there yet.
        QList<int> rowsSeen;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this,
                [&] { rowsSeen.append(frm->ListView1->topLevelItemCount()); });
        watch.start(50);
        FileDialog::setNextFileName(path);
        MessageBox::setNextAnswer(QMessageBox::Yes);
        frm->ImportList1->trigger();
        watch.stop();

        QCOMPARE(MessageBox::takeAnswered().size(), 1); // the question, no error
        QVERIFY2(rowsSeen.size() >= 3, qPrintable(QString::number(rowsSeen.size())));
        QCOMPARE(rowsSeen, QList<int>(rowsSeen.size(), 1));
        QCOMPARE(frm->AddressList, (QStringList{lab::Fast6, lab::Fast, lab::Slow}));
        QCOMPARE(frm->ListView2->topLevelItemCount(), 3);
        QCOMPARE(
            store().LoadPingList(),
            (QList<RecordedHost>{{lab::Fast6, "Six"}, {lab::Fast, "Fast"}, {lab::Slow, "Slow"}}));
    }

    // A store that refuses the write (here another program put something else in its place):
    // the error is shown and nothing is imported, in the window or in the file.
    void importIntoAStoreThatRefusesItShowsNothing() {
        store().AddFavourite(lab::Fast, "Fast");
        auto frm = makeWindow();
        const QByteArray other("not a store, but it is someone's file\n");
        const QString replaced = store().filePath() + ".new";
        QVERIFY(writeFile(replaced, other));
        QVERIFY(::rename(QFile::encodeName(replaced).constData(),
                         QFile::encodeName(store().filePath()).constData()) == 0);

        FileDialog::setNextFileName(listFile(
            "two.txt", QString("%1\tSlow\n%2\tSix\n").arg(lab::Slow, lab::Fast6).toUtf8()));
        MessageBox::setNextAnswer(QMessageBox::Yes);
        MessageBox::setNextAnswer(QMessageBox::Ok);
        frm->ImportList1->trigger();
        const auto boxes = MessageBox::takeAnswered();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1].icon, QMessageBox::Critical);
        QVERIFY2(boxes[1].text.contains("not a Zol Ping store"), qPrintable(boxes[1].text));
        QCOMPARE(frm->AddressList, QStringList{lab::Fast});
        QCOMPARE(favouriteRows(*frm).size(), 1);
        QCOMPARE(fileBytes(store().filePath()), other);
    }

    // ---- Delete IP List asks first

    void deleteIpListAsksFirst_data() {
        QTest::addColumn<QStringList>("favourites");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("question"); // empty: none is asked
        QTest::addColumn<bool>("deleted");
        const QStringList two{lab::Fast, lab::Slow};
        QTest::newRow("yes") << two << int(QMessageBox::Yes) << "Delete all 2 favourites?" << true;
        QTest::newRow("no") << two << int(QMessageBox::No) << "Delete all 2 favourites?" << false;
        QTest::newRow("box closed")
            << two << int(QMessageBox::NoButton) << "Delete all 2 favourites?" << false;
        QTest::newRow("one") << QStringList{lab::Fast} << int(QMessageBox::Yes)
                             << "Delete 1 favourite?" << true;
        QTest::newRow("none") << QStringList{} << 0 << "" << true;
    }

    void deleteIpListAsksFirst() {
        QFETCH(QStringList, favourites);
        QFETCH(int, answer);
        QFETCH(QString, question);
        QFETCH(bool, deleted);
        for (const QString &address : favourites)
            store().AddFavourite(address, "Kept");
        auto frm = makeWindow();
        frm->hostList().add("Typed", lab::Twice); // a row that is no favourite
        if (!question.isEmpty())
            MessageBox::setNextAnswer(QMessageBox::StandardButton(answer));
        frm->DeleteRecordList1->trigger();
        const auto boxes = MessageBox::takeAnswered();
        QCOMPARE(boxes.size(), question.isEmpty() ? 0 : 1);
        if (!question.isEmpty()) {
            QCOMPARE(boxes[0].icon, QMessageBox::Question);
            QCOMPARE(boxes[0].text, question);
            QCOMPARE(boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(boxes[0].defaultButton, QMessageBox::No);
        }
        QCOMPARE(store().LoadPingList().size(), deleted ? 0 : favourites.size());
        QCOMPARE(frm->ListView2->topLevelItemCount(), deleted ? 0 : favourites.size());
        QCOMPARE(frm->AddressList.size(), deleted ? 0 : favourites.size() + 1);
    }
};

QTEST_MAIN(TestZolPingFrm)
#include "tst_zolpingfrm.moc"
