// The Path window on the real main window: opened from the row menu, one per host, closed by
// Escape, exported to a file, outliving its row; and its real prober on the lab's bridge, where
// Fast is one hop away.

#include "hosts/pathmodel.h"
#include "monitor/bannermenu.h"
#include "monitor/filedialog.h"
#include "monitor/messagebox.h"
#include "monitor/pathwindow.h"
#include "monitor/zolpingfrm.h"
#include "ping/pathprober.h"
#include "tests/netlab/labhosts.h"
#include "tests/support/configfolder.h"
#include "tests/support/pinglistrows.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <memory>

namespace {

using pinglistrows::rowOf;

// Probes go out once a second and time out after 3: room for a busy machine.
constexpr int probeWaitMs = 20000;

QList<PathWindow *> pathWindows(const TZolPingFrm &frm) {
    QList<PathWindow *> open;
    for (PathWindow *window : frm.findChildren<PathWindow *>()) {
        if (window->isVisible())
            open << window;
    }
    return open;
}

PathProbe madeUp(const QString &destination, quint32 round, int hop, const QString &responder,
                 qint64 roundTripNs, PathProbe::Outcome outcome) {
    PathProbe p;
    p.destination = destination;
    p.round = round;
    p.hop = hop;
    p.outcome = outcome;
    p.responder = responder;
    p.roundTripNs = roundTripNs;
    p.sentMsecsSinceEpoch = QDateTime::currentMSecsSinceEpoch();
    return p;
}

// Each hop as "HOP HOST..." with its responders sorted: routers that take turns answer in
// either order.
QStringList hopsShown(const QAbstractItemModel &model) {
    QStringList hops;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex hop = model.index(row, PathModel::HopColumn);
        QStringList hosts{model.index(row, PathModel::HostColumn).data().toString()};
        for (int child = 0; child < model.rowCount(hop); ++child)
            hosts << model.index(child, PathModel::HostColumn, hop).data().toString();
        hosts.sort();
        hops << hop.data().toString() + QLatin1Char(' ') + hosts.join(QLatin1Char(' '));
    }
    return hops;
}

QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestPathWindow : public QObject {
    Q_OBJECT

    ConfigFolder m_config;

    // The main window with its refresh held still and two lab hosts listed.
    std::unique_ptr<TZolPingFrm> makeWindow() {
        auto frm = std::make_unique<TZolPingFrm>();
        frm->PingTimer->stop();
        frm->hostList().add(QStringLiteral("fast"), lab::Fast);
        frm->hostList().add(QStringLiteral("slow"), lab::Slow);
        frm->Restored = 1; // no splash
        frm->show();
        if (!QTest::qWaitForWindowActive(frm.get()))
            return nullptr;
        return frm;
    }

    // Clicks the row of `address`, then "Path..." in the row menu.
    static PathWindow *openPath(TZolPingFrm &frm, const QString &address) {
        pinglistrows::selectRow(frm, address);
        frm.Path1->trigger();
        for (PathWindow *window : pathWindows(frm)) {
            if (window->address() == address)
                return window;
        }
        return nullptr;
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

    // From the row menu: captioned after the row, a table of hops, and the real prober's
    // figures for Fast, one hop away on the bridge.
    void opensFromTheRowMenuAndProbes() {
        auto frm = makeWindow();
        QVERIFY(frm);
        QVERIFY(frm->PopupMenu1->actions().contains(frm->Path1));
        QCOMPARE(frm->Path1->text(), QStringLiteral("Path..."));
        frm->Path1->trigger(); // no row clicked yet: nothing to show
        QVERIFY(pathWindows(*frm).isEmpty());

        PathWindow *window = openPath(*frm, lab::Fast);
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Path - fast (%1)").arg(lab::Fast));
        QVERIFY(window->windowFlags().testFlag(Qt::Tool));
        QVERIFY(!window->isModal());
        auto *hops = window->findChild<QTreeView *>();
        QVERIFY(hops);
        QCOMPARE(hops->accessibleName(), QStringLiteral("Hops"));
        QStringList headings;
        for (int column = 0; column < PathModel::StripColumn; ++column)
            headings << hops->model()->headerData(column, Qt::Horizontal).toString();
        QCOMPARE(headings, (QStringList{"Hop", "Host", "Loss %", "Sent", "Last", "Avg", "Best",
                                        "Worst", "Jitter"}));

        auto *end = window->findChild<QLabel *>(QStringLiteral("PathEnd"));
        QVERIFY(end);
        QTRY_COMPARE_WITH_TIMEOUT(end->text(), QStringLiteral("Reached"), probeWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(hops->model()->index(0, PathModel::SentColumn).data().toInt() >= 2,
                                 probeWaitMs);
        QCOMPARE(hops->model()->rowCount(), 1);
        const auto cell = [&](int column) {
            return hops->model()->index(0, column).data().toString();
        };
        QCOMPARE(cell(PathModel::HopColumn), QStringLiteral("1"));
        QCOMPARE(cell(PathModel::HostColumn), QString(lab::Fast));
        // The kernel answers within a millisecond: shown with one decimal, not as a whole 0.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+[.,]\\d$"))
                     .match(cell(PathModel::BestColumn))
                     .hasMatch(),
                 qPrintable(cell(PathModel::BestColumn)));
        QVERIFY(window->model().hopFigures(1).bestNs().value_or(0) > 0);
    }

    // The real prober down the lab's chains of routers, as the window shows them.
    void chains_data() {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QStringList>("hops");
        QTest::addColumn<QString>("end");
        const auto hop = [](int n, const QString &host) {
            return QString::number(n) + QLatin1Char(' ') + host;
        };
        QTest::newRow("clean") << QString(lab::PathClean)
                               << QStringList{hop(1, lab::PathCleanHop1),
                                              hop(2, lab::PathCleanHop2),
                                              hop(3, lab::PathCleanHop3), hop(4, lab::PathClean)}
                               << "Reached";
        QTest::newRow("silent hop")
            << QString(lab::PathSilentHop)
            << QStringList{hop(1, lab::PathSilentHopHop1), hop(2, "???"),
                           hop(3, lab::PathSilentHopHop3), hop(4, lab::PathSilentHop)}
            << "Reached";
        QTest::newRow("unreachable")
            << QString(lab::PathUnreachable)
            << QStringList{hop(1, lab::PathUnreachableHop1), hop(2, lab::PathUnreachableHop2),
                           hop(3, lab::PathUnreachableHop3)}
            << QStringLiteral("Unreachable from %1 (host unreachable)")
                   .arg(lab::PathUnreachableHop3);
        QTest::newRow("two responders")
            << QString(lab::PathTwoResponders)
            << QStringList{hop(1, lab::PathTwoRespondersHop1),
                           hop(2, QStringList{lab::PathTwoRespondersHop2,
                                              lab::PathTwoRespondersHop2Alt}
                                      .join(' ')),
                           hop(3, lab::PathTwoRespondersHop3), hop(4, lab::PathTwoResponders)}
            << "Reached";
        QTest::newRow("IPv6 clean")
            << QString(lab::PathClean6)
            << QStringList{hop(1, lab::PathClean6Hop1), hop(2, lab::PathClean6Hop2),
                           hop(3, lab::PathClean6Hop3), hop(4, lab::PathClean6)}
            << "Reached";
        QTest::newRow("IPv6 unreachable")
            << QString(lab::PathUnreachable6)
            << QStringList{hop(1, lab::PathUnreachable6Hop1), hop(2, lab::PathUnreachable6Hop2),
                           hop(3, lab::PathUnreachable6Hop3)}
            << QStringLiteral("Unreachable from %1 (no route)").arg(lab::PathUnreachable6Hop3);
    }

    void chains() {
        QFETCH(QString, destination);
        QFETCH(QStringList, hops);
        QFETCH(QString, end);
        PathWindow window(nullptr, destination, QStringLiteral("chain"));
        window.show();
        auto *shown = window.findChild<QTreeView *>()->model();
        auto *endLine = window.findChild<QLabel *>(QStringLiteral("PathEnd"));
        QTRY_COMPARE_WITH_TIMEOUT(hopsShown(*shown), hops, probeWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(endLine->text(), end, probeWaitMs);
        // A few rounds on, still no hop past the end.
        QTRY_VERIFY_WITH_TIMEOUT(window.model().hopFigures(1).sent() >= 3, probeWaitMs);
        QCOMPARE(hopsShown(*shown), hops);
    }

    // Loss where it is and where it is not, side by side for a minute: behind the lossy link
    // every hop loses, up to the destination, and no hop is taken for a router that limits its
    // replies; on the other chain the middle router limits its Time Exceeded, the hops behind it
    // lose nothing, and it alone is greyed with the reason in its tool tip.
    void lossCarriedAndLossThatIsNot() {
        constexpr quint64 rounds = 60; // 0.9^60: a 0.2 % chance that 10 % loss loses nothing
        PathWindow lossy(nullptr, lab::PathLossy, QStringLiteral("lossy"));
        PathWindow limited(nullptr, lab::PathRateLimited, QStringLiteral("limited"));
        lossy.show();
        limited.show();
        const auto sentToEnd = [](PathWindow &window) {
            return window.model().hopCount() >= 4 ? window.model().hopFigures(4).sent() : 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(sentToEnd(lossy) >= rounds && sentToEnd(limited) >= rounds,
                                 int(rounds) * 1000 + 60000);

        // A clean link may still miss a probe or two on a busy machine: the cables run in user
        // space.
        constexpr quint64 strayLosses = 3;
        const PathModel &l = lossy.model();
        QVERIFY(l.hopFigures(1).lost() <= strayLosses);
        for (int hop = 1; hop <= 4; ++hop)
            QVERIFY2(!l.limitsReplies(hop), qPrintable(QString::number(hop)));
        const double endLoss = l.hopFigures(4).lossPercent();
        QVERIFY2(endLoss > 0.0 && endLoss < 30.0, qPrintable(QString::number(endLoss)));

        const PathModel &r = limited.model();
        QVERIFY(r.limitsReplies(lab::PathRateLimitedAt));
        QVERIFY(r.hopFigures(lab::PathRateLimitedAt).lost() > 0);
        for (int hop = lab::PathRateLimitedAt + 1; hop <= 4; ++hop) {
            QVERIFY(!r.limitsReplies(hop));
            QVERIFY(r.hopFigures(hop).lost() <= strayLosses);
        }
        const QModelIndex greyed = r.index(lab::PathRateLimitedAt - 1, PathModel::HostColumn);
        QCOMPARE(greyed.data(Qt::ToolTipRole).toString(),
                 QStringLiteral("this router limits its replies; traffic through it is not lost"));
        QVERIFY(greyed.data(PathModel::LimitsRepliesRole).toBool()); // what the view greys
        QVERIFY(!r.index(0, PathModel::HostColumn).data(PathModel::LimitsRepliesRole).toBool());
    }

    // Opening it again raises the one open; another host gets its own.
    void onePerHost() {
        auto frm = makeWindow();
        QVERIFY(frm);
        const QPointer<PathWindow> first = openPath(*frm, lab::Fast);
        QVERIFY(first);
        QCOMPARE(openPath(*frm, lab::Fast), first.data());
        QCOMPARE(pathWindows(*frm).size(), 1);
        const QPointer<PathWindow> second = openPath(*frm, lab::Slow);
        QVERIFY(second && second != first);
        QCOMPARE(pathWindows(*frm).size(), 2);

        // Closed, it goes; opening again makes a new one.
        first->close();
        QTRY_VERIFY(!first);
        const QPointer<PathWindow> again = openPath(*frm, lab::Fast);
        QVERIFY(again);
        QCOMPARE(pathWindows(*frm).size(), 2);
    }

    void escapeCloses() {
        auto frm = makeWindow();
        QVERIFY(frm);
        const QPointer<PathWindow> window = openPath(*frm, lab::Fast);
        QVERIFY(window);
        QTest::keyClick(window, Qt::Key_Escape, Qt::ShiftModifier); // not Escape alone
        QVERIFY(window && window->isVisible());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!window);
        QVERIFY(frm->isVisible());
    }

    // The window lives on when its row goes, and says so; the other row's window says nothing.
    void outlivesItsRow() {
        auto frm = makeWindow();
        QVERIFY(frm);
        const QPointer<PathWindow> fast = openPath(*frm, lab::Fast);
        const QPointer<PathWindow> slow = openPath(*frm, lab::Slow);
        QVERIFY(fast && slow);
        auto *notice = fast->findChild<QLabel *>(QStringLiteral("PathNotice"));
        QVERIFY(notice && notice->isHidden());

        frm->ListView1->setCurrentItem(rowOf(frm->ListView1, lab::Fast));
        frm->ListView1Click();
        frm->RemoveIPfromlist1->trigger();
        QVERIFY(!rowOf(frm->ListView1, lab::Fast));
        QVERIFY(fast && fast->isVisible());
        QVERIFY(!notice->isHidden());
        QCOMPARE(notice->text(), QStringLiteral("fast was removed from the ping list; its path is "
                                                "still watched while this window is open."));
        QVERIFY(slow->findChild<QLabel *>(QStringLiteral("PathNotice"))->isHidden());
        // Still probing.
        QVERIFY(fast->prober().isRunning());

        frm->ToolButton4Click(); // Delete List: the other goes too
        QTRY_VERIFY(!slow->findChild<QLabel *>(QStringLiteral("PathNotice"))->isHidden());
    }

    // "Export..." writes the table through the atomic save: text, or CSV for a .csv name; a
    // file that cannot be written says so and leaves nothing.
    void exports_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("firstLine"); // empty: no file
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("text") << "path.txt" << QString("Path - fast (%1), ").arg(lab::Fast)
                              << "Unreachable from 198.18.0.254 (host unreachable)";
        QTest::newRow("CSV") << "path.CSV"
                             << "Hop,Host,Loss %,Sent,Last (ms),Avg (ms),Best (ms),Worst (ms),"
                                "Jitter (ms)"
                             << "End,Unreachable from 198.18.0.254 (host unreachable)";
        QTest::newRow("folder missing") << "missing/path.txt" << QString() << QString();
    }

    void exports() {
        QFETCH(QString, fileName);
        QFETCH(QString, firstLine);
        QFETCH(QString, lastLine);
        auto frm = makeWindow();
        QVERIFY(frm);
        PathWindow *window = openPath(*frm, lab::Fast);
        QVERIFY(window);
        window->prober().stop(); // only the probes below
        const QString dest = lab::Fast;
        PathModel &model = window->model();
        for (quint32 round = 1; round <= 4; ++round) {
            model.addProbe(madeUp(dest, round, 1, lab::Router, 400'000 + round * 10'000,
                                  PathProbe::Outcome::TimeExceeded));
            model.addProbe(madeUp(dest, round, 2, QString(), -1, PathProbe::Outcome::Lost));
        }
        PathProbe unreachable =
            madeUp(dest, 5, 2, lab::Router, 800'000, PathProbe::Outcome::Unreachable);
        unreachable.icmpType = 3;
        unreachable.icmpCode = 1;
        model.addProbe(unreachable);

        QTemporaryDir folder;
        const QString path = folder.filePath(fileName);
        FileDialog::setNextFileName(path);
        if (firstLine.isEmpty())
            MessageBox::setNextAnswer(QMessageBox::Ok);
        auto *button = window->findChild<QPushButton *>(QStringLiteral("PathExport"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Export..."));
        button->click();

        if (firstLine.isEmpty()) {
            const QList<MessageBox::Shown> boxes = MessageBox::takeAnswered();
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].icon, QMessageBox::Warning);
            QVERIFY2(boxes[0].text.startsWith(QStringLiteral("Cannot write ") + path),
                     qPrintable(boxes[0].text));
            QVERIFY(!QFile::exists(path));
            return;
        }
        const QString written = QString::fromUtf8(contents(path));
        const QStringList lines = written.trimmed().split(QLatin1Char('\n'));
        QVERIFY2(lines.first().startsWith(firstLine), qPrintable(written));
        QCOMPARE(lines.last(), lastLine);
        // What the window shows, as the model gives it to either format.
        if (fileName.endsWith(QStringLiteral(".CSV")))
            QCOMPARE(written, model.toCsv());
        else
            QCOMPARE(written.section(QLatin1Char('\n'), 1),
                     model.toText(QString()).section(QLatin1Char('\n'), 1));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{fileName});
    }
};

QTEST_MAIN(TestPathWindow)
#include "tst_pathwindow.moc"
