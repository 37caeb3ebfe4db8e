// Tools > Settings... on the real window, against the test network's hosts and a real store
// file in a temporary config folder: each setting taking effect at once, kept for the next
// start, and bad stored values falling back.

#include "hosts/hostlist.h"
#include "monitor/bannermenu.h"
#include "monitor/messagebox.h"
#include "monitor/settingsdialog.h"
#include "monitor/stateicons.h"
#include "monitor/zolpingfrm.h"
#include "ping/ipstatus.h"
#include "ping/ping.h"
#include "store/registry.h"
#include "store/settings.h"
#include "store/store.h"
#include "tests/netlab/labhosts.h"
#include "tests/support/configfolder.h"
#include "tests/support/requestlog.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

Q_DECLARE_METATYPE(HostState)

namespace {

HostState stateOf(const QTreeWidgetItem *row) {
    for (HostState state : {HostState::NotMeasured, HostState::Good, HostState::Slow,
                            HostState::VerySlow, HostState::Lossy, HostState::Down}) {
        if (row->icon(0).cacheKey() == stateIcon(state).cacheKey())
            return state;
    }
    return HostState(-1);
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

    ConfigFolder m_config;

    Store store() const { return Store(Store::defaultFilePath()); }

    // The window, shown without the splash, with its timer held still unless `running`.
    std::unique_ptr<TZolPingFrm> makeWindow(bool running = false) {
        auto frm = std::make_unique<TZolPingFrm>();
        if (!running)
            frm->PingTimer->stop();
        frm->Restored = 1;
        frm->show();
        if (!QTest::qWaitForWindowActive(frm.get()))
            return nullptr;
        return frm;
    }

    // Tools > Settings..., as the user opens it.
    static SettingsDialog *openDialog(TZolPingFrm &frm) {
        frm.Settings1->trigger();
        auto *dialog = frm.findChild<SettingsDialog *>();
        if (dialog && !QTest::qWaitForWindowActive(dialog))
            return nullptr;
        return dialog;
    }

    static void click(SettingsDialog *dialog, QDialogButtonBox::StandardButton which) {
        QTest::mouseClick(dialog->Buttons->button(which), Qt::LeftButton);
    }

    // Types `text` over the number in `box`, as the keyboard does.
    static void typeNumber(QAbstractSpinBox *box, const QString &text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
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
        QTRY_COMPARE(TPing::lookupsInFlight(), 0);
    }

    // Tools ends with the entry; the dialog shows what is in force, every control has a name
    // for a screen reader, and a second "Settings..." brings the same dialog forward.
    void theDialogFromTheToolsMenu() {
        auto frm = makeWindow();
        QVERIFY(frm);
        QCOMPARE(frm->Tools1->actions().last(), frm->Settings1);
        QCOMPARE(frm->Settings1->text(), QString("Settings..."));
        SettingsDialog *dialog = openDialog(*frm);
        QVERIFY(dialog);
        QCOMPARE(dialog->settings(), UserSettings());
        QCOMPARE(dialog->RefreshInterval->value(), 6);
        QCOMPARE(dialog->EchoTimeout->value(), 2.0);
        QVERIFY(!dialog->Problem->isVisible());
        for (QWidget *control : dialog->findChildren<QWidget *>()) {
            // A spin box's own line edit is the spin box to a screen reader.
            if (control->focusPolicy() != Qt::NoFocus && control->isVisible() &&
                !qobject_cast<QAbstractSpinBox *>(control->parentWidget()))
                QVERIFY2(!control->accessibleName().isEmpty(),
                         qPrintable(control->metaObject()->className() + QString(" ") +
                                    control->objectName()));
        }
        QCOMPARE(dialog->focusWidget(), dialog->RefreshInterval); // the first control has the keys
        // Each control is reached by an Alt key of its own.
        QStringList keys;
        for (QWidget *widget : dialog->findChildren<QWidget *>()) {
            QString text;
            if (auto *label = qobject_cast<QLabel *>(widget); label && label->buddy())
                text = label->text();
            else if (auto *button = qobject_cast<QAbstractButton *>(widget))
                text = button->text();
            const qsizetype at = text.indexOf(u'&');
            if (at >= 0 && at + 1 < text.size())
                keys << text.mid(at + 1, 1).toLower();
        }
        QVERIFY(keys.size() >= 11); // the six labels and five check boxes at least
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
        frm->Settings1->trigger();
        QCOMPARE(frm->findChildren<SettingsDialog *>().size(), 1);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!frm->findChild<SettingsDialog *>()); // closed and gone
    }

    // Typed and confirmed with Enter: stored, in force at once, and back after a restart.
    void enterAppliesAndStores() {
        {
            auto frm = makeWindow(true);
            QVERIFY(frm);
            SettingsDialog *dialog = openDialog(*frm);
            QVERIFY(dialog);
            typeNumber(dialog->RefreshInterval, "10");
            typeNumber(dialog->EchoTimeout, "0.5");
            QTest::keyClick(dialog->Sound, Qt::Key_Space);
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
            QTRY_VERIFY(!frm->findChild<SettingsDialog *>());
            QCOMPARE(frm->PingTimer->interval(), 10000);
            QVERIFY(frm->PingTimer->isActive());
            QCOMPARE(frm->RepeatPing->Timeout(), 500);
            QVERIFY(frm->settings().sound);
            QCOMPARE(readSetting(store(), "RefreshInterval"), QString("10"));
            QCOMPARE(readSetting(store(), "EchoTimeoutMs"), QString("500"));
            QCOMPARE(readSetting(store(), "Sound"), QString("true"));
        }
        Registry::closeFiles();
        auto again = makeWindow();
        QVERIFY(again);
        QCOMPARE(again->PingTimer->interval(), 10000);
        QCOMPARE(again->RepeatPing->Timeout(), 500);
        SettingsDialog *dialog = openDialog(*again);
        QVERIFY(dialog);
        QCOMPARE(dialog->RefreshInterval->value(), 10);
        QVERIFY(dialog->Sound->isChecked());
        dialog->close();
    }

    // Cancel and Escape forget what was changed; Restore Defaults only fills the dialog in,
    // and Apply puts it in force while the dialog stays open.
    void cancelForgetsAndRestoreDefaultsFillsIn() {
        UserSettings stored;
        stored.downAfter = 7;
        stored.trayShowsWorstState = true;
        writeUserSettings(store(), stored);
        auto frm = makeWindow();
        QVERIFY(frm);
        QCOMPARE(frm->settings(), stored);
        SettingsDialog *dialog = openDialog(*frm);
        QVERIFY(dialog);
        typeNumber(dialog->DownAfter, "9");
        click(dialog, QDialogButtonBox::Cancel);
        QTRY_VERIFY(!frm->findChild<SettingsDialog *>());
        QCOMPARE(frm->settings(), stored);

        dialog = openDialog(*frm);
        QVERIFY(dialog);
        QCOMPARE(dialog->DownAfter->value(), 7);
        click(dialog, QDialogButtonBox::RestoreDefaults);
        QCOMPARE(dialog->settings(), UserSettings());
        QCOMPARE(frm->settings(), stored); // not yet
        click(dialog, QDialogButtonBox::Apply);
        QVERIFY(dialog->isVisible());
        QCOMPARE(frm->settings(), UserSettings());
        QCOMPARE(readUserSettings(store()), UserSettings());
        dialog->close();
    }

    // A store that refuses the values: the box says why, the dialog stays open with what was
    // typed, and nothing changes.
    void aStoreThatRefusesKeepsTheDialogOpen() {
        auto frm = makeWindow();
        QVERIFY(frm);
        SettingsDialog *dialog = openDialog(*frm);
        QVERIFY(dialog);
        const QString folder = QFileInfo(Store::defaultFilePath()).path();
        QDir(folder).removeRecursively();
        QFile blocker(folder); // a file where the store's folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        typeNumber(dialog->RefreshInterval, "20");
        MessageBox::setNextAnswer(QMessageBox::Ok);
        click(dialog, QDialogButtonBox::Ok);
        const auto boxes = MessageBox::takeAnswered();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->RefreshInterval->value(), 20);
        QCOMPARE(frm->settings(), UserSettings());
        QCOMPARE(frm->PingTimer->interval(), 6000);
        dialog->close();
    }

    // A time-out not shorter than the interval, or thresholds out of order, are refused with
    // the reason on show; nothing changes until the values agree.
    void disagreeingValuesAreRefused_data() {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<QString>("slow");
        QTest::addColumn<QString>("verySlow");
        QTest::addColumn<QString>("reason");
        QTest::newRow("time-out as long as the interval") << "1"
                                                          << "1.0"
                                                          << "100"
                                                          << "200"
                                                          << "shorter than the interval";
        QTest::newRow("time-out longer than the interval") << "2"
                                                           << "9.5"
                                                           << "100"
                                                           << "200"
                                                           << "shorter than the interval";
        QTest::newRow("very slow as slow") << "6"
                                           << "2.0"
                                           << "150"
                                           << "150"
                                           << "above";
        QTest::newRow("very slow below slow") << "6"
                                              << "2.0"
                                              << "300"
                                              << "250"
                                              << "above";
    }

    void disagreeingValuesAreRefused() {
        QFETCH(QString, interval);
        QFETCH(QString, timeout);
        QFETCH(QString, slow);
        QFETCH(QString, verySlow);
        QFETCH(QString, reason);
        auto frm = makeWindow();
        QVERIFY(frm);
        SettingsDialog *dialog = openDialog(*frm);
        QVERIFY(dialog);
        typeNumber(dialog->EchoTimeout, timeout);
        typeNumber(dialog->RefreshInterval, interval);
        typeNumber(dialog->VerySlowThreshold, verySlow);
        typeNumber(dialog->SlowThreshold, slow);
        QVERIFY(dialog->Problem->isVisible());
        QVERIFY2(dialog->Problem->text().contains(reason), qPrintable(dialog->Problem->text()));
        QVERIFY(!dialog->Buttons->button(QDialogButtonBox::Ok)->isEnabled());
        QVERIFY(!dialog->Buttons->button(QDialogButtonBox::Apply)->isEnabled());
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QCOMPARE(frm->settings(), UserSettings());
        QVERIFY(!QFile::exists(Store::defaultFilePath()) ||
                readSetting(store(), "RefreshInterval").isEmpty());
        // Put right, it goes through.
        typeNumber(dialog->EchoTimeout, "0.5");
        typeNumber(dialog->VerySlowThreshold, "60000");
        QVERIFY(!dialog->Problem->isVisible());
        click(dialog, QDialogButtonBox::Ok);
        QTRY_VERIFY(!frm->findChild<SettingsDialog *>());
        QCOMPARE(frm->PingTimer->interval(), interval.toInt() * 1000);
    }

    // The interval as the test network sees it: echo requests to one host leave about a
    // second apart once 1 s is applied, where the described refresh sends one every 6 s.
    void theIntervalAsTheNetworkSeesIt() {
        RequestLog log(lab::BogusAlt);
        if (!log.isOpen())
            QSKIP("no packet socket on the test network's bridge here");
        store().AddFavourite(lab::BogusAlt, "Bogus");
        auto frm = makeWindow(true);
        QVERIFY(frm);
        SettingsDialog *dialog = openDialog(*frm);
        QVERIFY(dialog);
        typeNumber(dialog->EchoTimeout, "0.5");
        typeNumber(dialog->RefreshInterval, "1");
        click(dialog, QDialogButtonBox::Ok);
        QCOMPARE(frm->PingTimer->interval(), 1000);
        QTRY_VERIFY_WITH_TIMEOUT(log.sentMs().size() >= 5, 20000);
        QList<qint64> gaps;
        const QList<qint64> &sent = log.sentMs();
        for (qsizetype i = 1; i < sent.size(); ++i)
            gaps.append(sent[i] - sent[i - 1]);
        std::sort(gaps.begin(), gaps.end());
        // A coarse timer may fire up to 5 % early (and the log counts whole ms), never twice in
        // one interval; a busy machine may make a pass late, but the middle one keeps to it.
        QVERIFY2(gaps.first() >= 900, qPrintable(QString::number(gaps.first())));
        QVERIFY2(gaps[gaps.size() / 2] < 3000, qPrintable(QString::number(gaps[gaps.size() / 2])));
    }

    // The echo time-out of the refresh: the late host (it answers after LateDelayMs) times out
    // under a shorter one and answers under the described one; adding keeps its own 4 s.
    void theEchoTimeOutTakesEffect_data() {
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<bool>("answered");
        QTest::newRow("0.2 s") << "0.2" << false;
        QTest::newRow("2 s, as described") << "2.0" << true;
    }

    void theEchoTimeOutTakesEffect() {
        QFETCH(QString, timeout);
        QFETCH(bool, answered);
        store().AddFavourite(lab::Late, "Late");
        auto frm = makeWindow();
        QVERIFY(frm);
        SettingsDialog *dialog = openDialog(*frm);
        QVERIFY(dialog);
        typeNumber(dialog->EchoTimeout, timeout);
        click(dialog, QDialogButtonBox::Apply);
        dialog->close();
        QCOMPARE(frm->Ping1->Timeout(), 4000);
        frm->PingTimerTimer();
        const QString ping = frm->ListView1->topLevelItem(0)->text(2);
        QVERIFY2(answered ? ping.endsWith("< ms") : ping == "Timed out", qPrintable(ping));
    }

    // The slow host (about 25 ms) measured once, then judged by other thresholds: its row's
    // icon and the state word of its tool tip move at once, without another echo.
    void thresholdsMoveARowsState_data() {
        QTest::addColumn<QString>("slow");
        QTest::addColumn<QString>("verySlow");
        QTest::addColumn<HostState>("state");
        QTest::newRow("described") << "100"
                                   << "200" << HostState::Good;
        QTest::newRow("slow from 10 ms") << "10"
                                         << "1000" << HostState::Slow;
        QTest::newRow("very slow from 20 ms") << "10"
                                              << "20" << HostState::VerySlow;
    }

    void thresholdsMoveARowsState() {
        QFETCH(QString, slow);
        QFETCH(QString, verySlow);
        QFETCH(HostState, state);
        store().AddFavourite(lab::Slow, "Slow");
        auto frm = makeWindow();
        QVERIFY(frm);
        frm->PingTimerTimer();
        QTreeWidgetItem *row = frm->ListView1->topLevelItem(0);
        QVERIFY2(row->text(2).chopped(4).toInt() < 100, qPrintable(row->text(2)));
        QCOMPARE(stateOf(row), HostState::Good);
        SettingsDialog *dialog = openDialog(*frm);
        QVERIFY(dialog);
        typeNumber(dialog->VerySlowThreshold, verySlow);
        typeNumber(dialog->SlowThreshold, slow);
        click(dialog, QDialogButtonBox::Apply);
        QCOMPARE(stateOf(row), state);
        QVERIFY(
            row->data(0, Qt::AccessibleDescriptionRole).toString().startsWith(stateWord(state)));
        frm->PingTimerTimer(); // and the next echo keeps to them
        QCOMPARE(stateOf(row), state);
        dialog->close();
    }

    // The silent host goes down after as many failed echoes as chosen, not before.
    void downAfterTakesEffect_data() {
        QTest::addColumn<int>("downAfter");
        QTest::newRow("1") << 1;
        QTest::newRow("3, as described") << 3;
        QTest::newRow("5") << 5;
    }

    void downAfterTakesEffect() {
        QFETCH(int, downAfter);
        store().AddFavourite(lab::Silent, "Silent");
        UserSettings settings;
        settings.echoTimeoutMs = 200;
        settings.downAfter = downAfter;
        writeUserSettings(store(), settings);
        auto frm = makeWindow();
        QVERIFY(frm);
        QTreeWidgetItem *row = frm->ListView1->topLevelItem(0);
        for (int pass = 1; pass < downAfter; ++pass) {
            frm->PingTimerTimer();
            QCOMPARE(stateOf(row), HostState::Lossy);
        }
        frm->PingTimerTimer();
        QCOMPARE(stateOf(row), HostState::Down);
        QVERIFY(row->toolTip(0).contains("Down since"));
    }

    // Lossy looks back over the loss window: one failure among answers stays on the row for as
    // many echoes as the window holds. The echoes are handed to the host list.
    void theLossWindowTakesEffect_data() {
        QTest::addColumn<int>("window");
        QTest::newRow("1") << 1;
        QTest::newRow("10, as described") << 10;
        QTest::newRow("50") << 50;
    }

    void theLossWindowTakesEffect() {
        QFETCH(int, window);
        UserSettings settings;
        settings.lossWindow = window;
        writeUserSettings(store(), settings);
        auto frm = makeWindow();
        QVERIFY(frm);
        HostList &hosts = frm->hostList();
        hosts.add("host", "10.0.0.1");
        const auto echo = [&](bool answered) {
            hosts.recordEcho("10.0.0.1", answered ? 1 : 0, 20,
                             answered ? ipstatus::success : ipstatus::requestTimedOut,
                             QDateTime::currentDateTimeUtc());
        };
        echo(true);
        echo(false);
        QTreeWidgetItem *row = frm->ListView1->topLevelItem(0);
        for (int i = 1; i < window; ++i) {
            echo(true);
            QCOMPARE(stateOf(row), HostState::Lossy);
        }
        echo(true);
        QCOMPARE(stateOf(row), HostState::Good);
        QVERIFY(row->toolTip(0).contains(QString("Loss  last %1: 0 %").arg(window)));
    }

    // Hand-edited values the program cannot use: each falls back to its default with a line on
    // stderr, the window starts and refreshes as described.
    void badStoredValuesFallBack() {
        Registry registry(Store::defaultFilePath());
        registry.OpenKey(Store::keyPath(settingsKeyName), true);
        registry.WriteString("RefreshInterval", "0");
        registry.WriteString("EchoTimeoutMs", "fast");
        registry.WriteString("SlowMs", "300");
        registry.WriteString("VerySlowMs", "250");
        registry.WriteString("DownAfter", "4");
        registry.WriteString("Sound", "maybe");
        registry.CloseKey();
        for (const char *name :
             {"RefreshInterval", "EchoTimeoutMs", "Sound", "VerySlowMs", "SlowMs"})
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(QString("^zolping: the stored setting %1 [^\n]*$").arg(name)));
        auto frm = makeWindow();
        QVERIFY(frm);
        UserSettings expected;
        expected.downAfter = 4; // the good value beside them is kept
        QCOMPARE(frm->settings(), expected);
        QCOMPARE(frm->PingTimer->interval(), 6000);
        QCOMPARE(frm->RepeatPing->Timeout(), 2000);
        QCOMPARE(frm->hostList().stats().rules().downAfter, 4);
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
