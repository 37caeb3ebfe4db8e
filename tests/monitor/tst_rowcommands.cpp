// The ping list's sorting by a column, and the row menu's Copy Address and Rename..., driven
// like a user would on the real window, with a real store file in a temporary config folder.
// Ping texts come from echoes handed to the host list: these tests send no packet.

#include "hosts/hostlist.h"
#include "hosts/pingtext.h"
#include "monitor/bannermenu.h"
#include "monitor/messagebox.h"
#include "monitor/textprompt.h"
#include "monitor/zolpingfrm.h"
#include "ping/ipstatus.h"
#include "store/registry.h"
#include "store/settings.h"
#include "store/store.h"
#include "tests/netlab/labhosts.h"
#include "tests/support/configfolder.h"
#include "tests/support/pinglistrows.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>
#include <optional>

namespace {

using pinglistrows::ipColumn;
using pinglistrows::nameColumn;
using pinglistrows::pingColumn;
using pinglistrows::rowOf;
using pinglistrows::selectRow;

// A host of the list and the echo it last had: a round trip, a failure's status, or none yet.
struct Host {
    const char *name;
    const char *address;
    int roundTripMs; // -1: failed with `status`; -2: not measured yet
    std::uint32_t status = ipstatus::success;
};

// Added in this order: each column's sort moves them about.
const Host hosts[] = {
    {"bravo", "198.18.0.10", 31}, {"Alpha", "10.0.0.2", -1, ipstatus::requestTimedOut},
    {"charlie", "fd5a:1::10", 5}, {"Delta", "9.255.0.1", -2},
    {"echo", "198.18.0.9", 120},  {"Foxtrot", "::1", -1, ipstatus::destHostUnreachable},
};

QStringList addedOrder() {
    QStringList addresses;
    for (const Host &host : hosts)
        addresses << host.address;
    return addresses;
}

// One column of the list, as the table shows it, top to bottom.
QStringList shown(const QTreeWidget *list, int column) {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

void recordEcho(HostList &list, const QString &address, int roundTripMs, std::uint32_t status) {
    if (roundTripMs >= 0)
        list.recordEcho(address, 1, quint32(roundTripMs), ipstatus::success,
                        QDateTime::currentDateTimeUtc());
    else if (roundTripMs == -1)
        list.recordEcho(address, 0, 0, int(status), QDateTime::currentDateTimeUtc());
}

void clickHeader(QTreeWidget *list, int column) {
    QHeaderView *header = list->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

class TestRowCommands : public QObject {
    Q_OBJECT

    ConfigFolder m_config;

    Store store() const { return Store(Store::defaultFilePath()); }

    // The window with its timer held still, the hosts listed and measured, shown and active.
    std::unique_ptr<TZolPingFrm> makeWindow(bool withHosts = true) {
        auto frm = std::make_unique<TZolPingFrm>();
        frm->PingTimer->stop();
        if (withHosts) {
            for (const Host &host : hosts)
                frm->hostList().add(host.name, host.address);
            for (const Host &host : hosts)
                recordEcho(frm->hostList(), host.address, host.roundTripMs, host.status);
        }
        frm->Restored = 1; // no splash
        frm->show();
        if (!QTest::qWaitForWindowActive(frm.get()))
            return nullptr;
        return frm;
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

    void cleanup() { QCOMPARE(MessageBox::takeAnswered().size(), 0); }

    // ---- Sorting

    void unsortedUntilClicked() {
        auto frm = makeWindow();
        QVERIFY(frm);
        QVERIFY(!frm->ListView1->isSortingEnabled());
        QVERIFY(!frm->ListView1->header()->isSortIndicatorShown());
        QCOMPARE(shown(frm->ListView1, ipColumn), addedOrder());
    }

    void sortByAColumn_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QStringList>("order"); // the addresses, top to bottom
        // Case aside: a byte-wise sort would put the capitals first.
        QTest::newRow("Name ascending")
            << nameColumn << 1 << QStringList{"10.0.0.2",  "198.18.0.10", "fd5a:1::10",
                                              "9.255.0.1", "198.18.0.9",  "::1"};
        QTest::newRow("Name descending")
            << nameColumn << 2 << QStringList{"::1",        "198.18.0.9",  "9.255.0.1",
                                              "fd5a:1::10", "198.18.0.10", "10.0.0.2"};
        // By number, byte by byte, IPv4 before IPv6; as text "10." would lead and ".10" come
        // before ".9".
        QTest::newRow("Ip ascending")
            << ipColumn << 1 << QStringList{"9.255.0.1",   "10.0.0.2", "198.18.0.9",
                                            "198.18.0.10", "::1",      "fd5a:1::10"};
        QTest::newRow("Ip descending")
            << ipColumn << 2 << QStringList{"fd5a:1::10", "::1",      "198.18.0.10",
                                            "198.18.0.9", "10.0.0.2", "9.255.0.1"};
        // Round trips by number (as text "120" would come before "31"); then the failures,
        // then the row not measured yet, whichever way.
        QTest::newRow("Ping ascending")
            << pingColumn << 1 << QStringList{"fd5a:1::10", "198.18.0.10", "198.18.0.9",
                                              "10.0.0.2",   "::1",         "9.255.0.1"};
        QTest::newRow("Ping descending")
            << pingColumn << 2 << QStringList{"198.18.0.9", "198.18.0.10", "fd5a:1::10",
                                              "10.0.0.2",   "::1",         "9.255.0.1"};
        QTest::newRow("Ping three times: ascending again")
            << pingColumn << 3 << QStringList{"fd5a:1::10", "198.18.0.10", "198.18.0.9",
                                              "10.0.0.2",   "::1",         "9.255.0.1"};
    }

    void sortByAColumn() {
        QFETCH(int, column);
        QFETCH(int, clicks);
        QFETCH(QStringList, order);
        auto frm = makeWindow();
        QVERIFY(frm);
        for (int i = 0; i < clicks; ++i)
            clickHeader(frm->ListView1, column);
        QCOMPARE(shown(frm->ListView1, ipColumn), order);
        QHeaderView *header = frm->ListView1->header();
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), column);
        QCOMPARE(header->sortIndicatorOrder(),
                 clicks % 2 == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
        // A view order only: the refresh pass still goes through the hosts as they were added.
        QCOMPARE(frm->AddressList, addedOrder());
    }

    // Echoes and new rows land in their host's row, and the list stays sorted.
    void rowsStaySortedAsTheyChange() {
        auto frm = makeWindow();
        QVERIFY(frm);
        clickHeader(frm->ListView1, pingColumn);
        recordEcho(frm->hostList(), "198.18.0.9", 1, ipstatus::success);
        recordEcho(frm->hostList(), "fd5a:1::10", -1, ipstatus::requestTimedOut);
        QTRY_COMPARE(shown(frm->ListView1, ipColumn),
                     (QStringList{"198.18.0.9", "198.18.0.10", "10.0.0.2", "fd5a:1::10", "::1",
                                  "9.255.0.1"}));
        QCOMPARE(rowOf(frm->ListView1, "198.18.0.9")->text(pingColumn), QString("1< ms"));
        QCOMPARE(rowOf(frm->ListView1, "fd5a:1::10")->text(pingColumn), QString("Timed out"));

        frm->hostList().add("golf", "198.18.0.20");
        recordEcho(frm->hostList(), "198.18.0.20", 20, ipstatus::success);
        QTRY_COMPARE(shown(frm->ListView1, ipColumn),
                     (QStringList{"198.18.0.9", "198.18.0.20", "198.18.0.10", "10.0.0.2",
                                  "fd5a:1::10", "::1", "9.255.0.1"}));
        QCOMPARE(frm->AddressList, addedOrder() << "198.18.0.20");

        // A row removed takes its own host away, not the one shown where it was added.
        selectRow(*frm, "10.0.0.2");
        frm->RemoveIPfromlist1->trigger();
        QCOMPARE(frm->ListView1->topLevelItemCount(), 6);
        QVERIFY(!rowOf(frm->ListView1, "10.0.0.2"));
        QVERIFY(!frm->AddressList.contains("10.0.0.2"));
        QCOMPARE(frm->ListView1->topLevelItemCount(), frm->AddressList.size());
    }

    // The order chosen comes back at the next start; the hosts' keys are left as they were.
    void theOrderComesBackAfterARestart() {
        for (const Host &host : hosts)
            store().AddFavourite(host.address, host.name);
        const QList<DatedHost> recorded = store().loadRecordedHosts();
        {
            auto frm = makeWindow(false);
            QVERIFY(frm);
            clickHeader(frm->ListView1, ipColumn);
            clickHeader(frm->ListView1, ipColumn);
        }
        QCOMPARE(readSetting(store(), "PingListSort"), QString("Ip descending"));
        QCOMPARE(store().loadRecordedHosts(), recorded);
        auto frm = makeWindow(false);
        QVERIFY(frm);
        QVERIFY(frm->ListView1->isSortingEnabled());
        QCOMPARE(frm->ListView1->header()->sortIndicatorSection(), ipColumn);
        QCOMPARE(frm->ListView1->header()->sortIndicatorOrder(), Qt::DescendingOrder);
        QTRY_COMPARE(shown(frm->ListView1, ipColumn),
                     (QStringList{"fd5a:1::10", "::1", "198.18.0.10", "198.18.0.9", "10.0.0.2",
                                  "9.255.0.1"}));
        QCOMPARE(frm->AddressList, addedOrder());
    }

    void aBadStoredOrderLeavesTheListUnsorted_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("no such column") << "Colour ascending";
        QTest::newRow("no such order") << "Ping sideways";
        QTest::newRow("another spelling") << "ping ascending";
        QTest::newRow("more words") << "Name ascending Ip";
        QTest::newRow("over lines") << "Name\nascending";
    }

    void aBadStoredOrderLeavesTheListUnsorted() {
        QFETCH(QString, stored);
        writeSetting(store(), "PingListSort", stored);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^zolping: the stored sort order \"[^\n]*\" is "
                                                "not one the ping list knows; the list is shown "
                                                "unsorted$"));
        auto frm = makeWindow();
        QVERIFY(frm);
        QVERIFY(!frm->ListView1->isSortingEnabled());
        QCOMPARE(shown(frm->ListView1, ipColumn), addedOrder());
        // A click sorts and writes a good value over the bad one.
        clickHeader(frm->ListView1, nameColumn);
        QCOMPARE(readSetting(store(), "PingListSort"), QString("Name ascending"));
    }

    // ---- Copy Address

    void copyAddress_data() {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("row menu") << false;
        QTest::newRow("Ctrl+C") << true;
    }

    void copyAddress() {
        QFETCH(bool, byKey);
        auto frm = makeWindow();
        QVERIFY(frm);
        clickHeader(frm->ListView1, ipColumn); // the row shown first is not the first host
        QGuiApplication::clipboard()->setText("before");
        frm->ListView1->setFocus();
        frm->ListView1->setCurrentItem(frm->ListView1->topLevelItem(1));
        if (byKey)
            QTest::keyClick(frm->ListView1, Qt::Key_C, Qt::ControlModifier);
        else
            frm->CopyAddress1->trigger();
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QString("10.0.0.2"));
    }

    // The new entries are named and show their keys, for the keyboard and a screen reader.
    void rowMenuEntriesHaveNamesAndKeys_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("Copy Address") << "Copy Address" << QKeySequence(QKeySequence::Copy);
        QTest::newRow("Rename...") << "Rename..." << QKeySequence(Qt::Key_F2);
    }

    void rowMenuEntriesHaveNamesAndKeys() {
        QFETCH(QString, name);
        QFETCH(QKeySequence, keys);
        auto frm = makeWindow(false);
        QVERIFY(frm);
        QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(frm->PopupMenu1);
        QVERIFY(menu);
        QAccessibleInterface *entry = nullptr;
        for (int i = 0; i < menu->childCount(); ++i) {
            if (menu->child(i)->text(QAccessible::Name) == name)
                entry = menu->child(i);
        }
        QVERIFY2(entry, qPrintable(name));
        QCOMPARE(entry->role(), QAccessible::MenuItem);
        QCOMPARE(entry->text(QAccessible::Accelerator), keys.toString(QKeySequence::NativeText));
    }

    // ---- Rename...

    void rename_data() {
        QTest::addColumn<bool>("favourite");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<QString>("problem"); // empty: renamed
        QTest::addColumn<QString>("name");    // the row's name afterwards
        QTest::newRow("plain row, menu")
            << false << false << std::optional<QString>("  Home box ") << ""
            << "Home box";
        QTest::newRow("favourite, F2") << true << true << std::optional<QString>("Home box") << ""
                                       << "Home box";
        QTest::newRow("emptied: no name given") << true << false << std::optional<QString>("") << ""
                                                << "Not Given";
        QTest::newRow("cancelled") << true << false << std::optional<QString>() << ""
                                   << "echo";
        QTest::newRow("too long") << true << false << std::optional<QString>(QString(256, u'n'))
                                  << "Not renamed: the name is longer than 255 characters."
                                  << "echo";
        QTest::newRow("too many accents")
            << false << false << std::optional<QString>("h" + QString(QChar(0x301)).repeated(5))
            << "Not renamed: the name has more than 4 combining marks (accents) on one character."
            << "echo";
    }

    void rename() {
        QFETCH(bool, favourite);
        QFETCH(bool, byKey);
        QFETCH(std::optional<QString>, answer);
        QFETCH(QString, problem);
        QFETCH(QString, name);
        // Three favourites, the renamed one in the middle, each with a date of its own.
        const QList<DatedHost> recorded{{"198.18.0.10", "bravo", "01/02/2020"},
                                        {"198.18.0.9", "echo", "03/04/2021"},
                                        {"fd5a:1::10", "charlie", "05/06/2022"}};
        if (favourite)
            store().addFavourites(recorded);
        auto frm = makeWindow(!favourite);
        QVERIFY(frm);
        clickHeader(frm->ListView1, nameColumn);
        selectRow(*frm, "198.18.0.9");
        TextPrompt::setNextAnswer(answer);
        if (!problem.isEmpty())
            MessageBox::setNextAnswer(QMessageBox::Ok);
        if (byKey)
            QTest::keyClick(frm->ListView1, Qt::Key_F2);
        else
            frm->Rename1->trigger();

        const auto boxes = MessageBox::takeAnswered();
        QCOMPARE(boxes.size(), problem.isEmpty() ? 0 : 1);
        if (!problem.isEmpty()) {
            QCOMPARE(boxes[0].icon, QMessageBox::Warning);
            QCOMPARE(boxes[0].text, problem);
        }
        QCOMPARE(rowOf(frm->ListView1, "198.18.0.9")->text(nameColumn), name);
        const qsizetype hostRow = frm->hostList().firstRow("198.18.0.9");
        QCOMPARE(frm->hostList().name(hostRow), name);
        if (!favourite) {
            QVERIFY(store().loadRecordedHosts().isEmpty()); // a plain row stays unrecorded
            return;
        }
        // Only the name changes: the date and the place among the favourites stay.
        QList<DatedHost> expected = recorded;
        expected[1].name = name;
        QCOMPARE(store().loadRecordedHosts(), expected);
        QCOMPARE(frm->ListView2->topLevelItem(1)->text(0), name);
        QCOMPARE(frm->ListView2->topLevelItem(1)->text(1), QString("03/04/2021"));
    }
};

QTEST_MAIN(TestRowCommands)
#include "tst_rowcommands.moc"
