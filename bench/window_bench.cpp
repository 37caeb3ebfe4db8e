// window_bench: the main window's own costs. Prints figures; asserts nothing.
//
//   window_bench --startup [--bare]          one start-up: prints clock readings and leaves
//                                            once the window's first frame is drawn
//   window_bench --startup-runs N [--bare]   N start-ups, each a fresh process, from here
//   window_bench --pass FIRST [--rows 20,200,1000] [--passes K]
//                                            refresh passes over consecutive addresses from
//                                            FIRST, beside the echo client alone over the same
//   window_bench --memory FIRST [--rows 20] [--passes 100] [--full-log] [--dialogs]
//                                            resident memory over many passes, beside a bare
//                                            window with the same rows; --full-log then fills
//                                            the ping log to its cap; --dialogs then opens the
//                                            real open and save file dialogs, each closed once
//                                            it has shown its folder, for what they leave
//   window_bench --lists [--rows 1000]       "Export List..." and "Import List..." of N hosts:
//                                            a re-import of recorded hosts, and an import
//                                            into an empty store
//
// Start-up keeps the program's own order: the application, the window, Restored = 1 (no
// splash; the program shows it for 3 s by design), show. --bare is an empty QMainWindow of the
// same size, for what Qt alone costs. The pass and memory modes want the echoes answered by a
// test host's kernel (bench/window_lab_report.sh sets one up) and QT_QPA_PLATFORM=offscreen.
// With WINDOW_BENCH_SMAPS=PREFIX, --memory also copies /proc/self/smaps to PREFIX-bare (the bare
// window), PREFIX-full-log (before the dialogs) and PREFIX-window (at the end).

#include "bench/labaddresses.h"
#include "monitor/filedialog.h"
#include "monitor/messagebox.h"
#include "monitor/zolpingfrm.h"
#include "ping/icmp.h"
#include "ping/ping.h"
#include "store/registry.h"
#include "store/store.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMainWindow>
#include <QPixmapCache>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace {

QTextStream out(stdout);

int usage() {
    std::fprintf(stderr, "usage: window_bench --startup [--bare]\n"
                         "       window_bench --startup-runs N [--bare]\n"
                         "       window_bench --pass FIRST [--rows 20,200,1000] [--passes K]\n"
                         "       window_bench --memory FIRST [--rows 20] [--passes 100] "
                         "[--full-log] [--dialogs]\n"
                         "       window_bench --lists [--rows 1000]\n");
    return 2;
}

std::int64_t nanos(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// This thread's CPU time, to the nanosecond: getrusage may only count whole ticks.
double cpuSeconds() {
    return nanos(CLOCK_THREAD_CPUTIME_ID) / 1e9;
}

// CPU time of our echo helpers (child processes named zolping-echo), to the nanosecond: the
// first field of /proc/PID/schedstat. 0 where the echoes go out on ping sockets.
double helperCpuSeconds() {
    double seconds = 0;
    QFile children(QStringLiteral("/proc/self/task/%1/children").arg(::gettid()));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &pid : children.readAll().split(' ')) {
        if (pid.trimmed().isEmpty())
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid.trimmed())));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "zolping-echo")
            continue;
        QFile stat(QStringLiteral("/proc/%1/schedstat").arg(QString::fromLatin1(pid.trimmed())));
        if (stat.open(QIODevice::ReadOnly))
            seconds += stat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return seconds;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spreadOf(std::vector<double> v) {
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

QString fixed(double value, int decimals = 1) {
    return QString::number(value, 'f', decimals);
}

QString spreadText(const Spread &s, int decimals = 1) {
    return fixed(s.min, decimals) + " / " + fixed(s.median, decimals) + " / " +
           fixed(s.max, decimals);
}

// A line of /proc/self/status in kB ("VmRSS:", "RssAnon:", "RssFile:").
long statusKb(const QByteArray &field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLong();
    return -1;
}

// Resident memory in kB, as the kernel counts it.
long vmRssKb() {
    return statusKb("VmRSS:");
}

// What the heap hands out at the moment, in kB: resident memory without what the libraries
// bring and what malloc keeps for later.
long heapInUseKb() {
    const struct mallinfo2 info = mallinfo2();
    return long((info.uordblks + info.hblkhd) / 1024);
}

// A copy of this process's mappings, with what each holds, for WINDOW_BENCH_SMAPS.
void saveSmaps(const char *what) {
    const QString prefix = qEnvironmentVariable("WINDOW_BENCH_SMAPS");
    if (prefix.isEmpty())
        return;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    QFile copy(prefix + u'-' + QLatin1String(what));
    if (smaps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly))
        copy.write(smaps.readAll());
}

QString mb(long kb) {
    return fixed(kb / 1024.0);
}

// How long this process has existed, from its start time in /proc/self/stat (clock ticks
// since boot, so only to 1/CLK_TCK s).
double msSinceProcessStart() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name may hold spaces; the fields after it are counted from its ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(22 - 3).toDouble();
    const double startMs = startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
    return nanos(CLOCK_BOOTTIME) / 1e6 - startMs;
}

std::unique_ptr<TZolPingFrm> filledWindow(const QStringList &addresses) {
    auto frm = std::make_unique<TZolPingFrm>();
    frm->PingTimer->stop(); // the bench decides when a pass runs
    frm->Restored = 1;      // no splash
    frm->show();
    for (const QString &address : addresses)
        frm->AddRow(address);          // named "Not Given", as a host added without a name
    QCoreApplication::processEvents(); // laid out and drawn once, as after adding by hand
    return frm;
}

int countAnswered(QTreeWidget *list) {
    int answered = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        answered += list->topLevelItem(i)->text(2).endsWith(QStringLiteral("< ms"));
    return answered;
}

// ---------------------------------------------------------------------------------------------
// Start-up

// Clock readings (CLOCK_MONOTONIC, ns) at each step, printed for the parent to subtract from.
struct StartupMarks {
    std::int64_t mainEntered = 0, appMade = 0, windowMade = 0, showCalled = 0, exposed = 0,
                 drawn = 0;
};

// Notes the first expose of the window and, one turn of the event loop later, the end of
// the frame that expose drew.
class ExposeWatch : public QObject {
public:
    ExposeWatch(QWidget *widget, StartupMarks &marks) : m_widget(widget), m_marks(marks) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Expose && m_marks.exposed == 0 &&
            watched == m_widget->windowHandle() && m_widget->windowHandle()->isExposed()) {
            m_marks.exposed = nanos(CLOCK_MONOTONIC);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_marks.drawn = nanos(CLOCK_MONOTONIC);
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget *m_widget;
    StartupMarks &m_marks;
};

int startupOnce(int argc, char *argv[], bool bare) {
    StartupMarks marks;
    marks.mainEntered = nanos(CLOCK_MONOTONIC);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zolping"));
    QApplication::setQuitOnLastWindowClosed(false);
    marks.appMade = nanos(CLOCK_MONOTONIC);

    std::unique_ptr<QMainWindow> window;
    if (bare) {
        window = std::make_unique<QMainWindow>();
        window->setCentralWidget(new QWidget);
        window->resize(TZolPingFrm::designedWidth, TZolPingFrm::designedHeight);
    } else {
        auto frm = std::make_unique<TZolPingFrm>();
        frm->Restored = 1;
        window = std::move(frm);
    }
    marks.windowMade = nanos(CLOCK_MONOTONIC);

    ExposeWatch watch(window.get(), marks);
    app.installEventFilter(&watch);
    marks.showCalled = nanos(CLOCK_MONOTONIC);
    window->show();
    // No display answering within 20 s: leave rather than hang the report.
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(1); });
    const int status = app.exec();
    const double procMs = msSinceProcessStart();

    std::printf("main=%lld app=%lld window=%lld show=%lld exposed=%lld drawn=%lld "
                "proc_ms=%.0f platform=%s\n",
                (long long)marks.mainEntered, (long long)marks.appMade, (long long)marks.windowMade,
                (long long)marks.showCalled, (long long)marks.exposed, (long long)marks.drawn,
                procMs, qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);
    return status;
}

// Starts `runs` fresh processes, one after the other; each time is taken from just before
// the fork, so exec, loading the libraries and Qt's start-up are all in it.
int startupRuns(int runs, bool bare) {
    std::map<QString, std::vector<double>> ms;
    const QStringList steps = {"main", "app", "window", "show", "exposed", "drawn"};
    QString platform;
    std::vector<double> procMs;
    for (int run = 0; run <= runs; ++run) { // run 0 warms the file cache; not counted
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return 1;
        const std::int64_t t0 = nanos(CLOCK_MONOTONIC);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            close(pipeFds[1]);
            const char *args[] = {"window_bench", "--startup", bare ? "--bare" : nullptr, nullptr};
            execv("/proc/self/exe", const_cast<char **>(args));
            _exit(127);
        }
        close(pipeFds[1]);
        QByteArray text;
        char buffer[4096];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, n);
        close(pipeFds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        const int line = int(text.indexOf("main="));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || line < 0) {
            out << "run " << run << ": no window came up (status " << status << ")\n"
                << text << Qt::endl;
            return 1;
        }
        if (run == 0)
            continue;
        for (const QByteArray &field : text.mid(line).trimmed().split(' ')) {
            const QByteArray key = field.left(field.indexOf('='));
            const QByteArray value = field.mid(field.indexOf('=') + 1);
            if (key == "platform")
                platform = QString::fromLatin1(value);
            else if (key == "proc_ms")
                procMs.push_back(value.toDouble());
            else
                ms[QString::fromLatin1(key)].push_back((value.toLongLong() - t0) / 1e6);
        }
    }
    out << "start-up of " << (bare ? "a bare QMainWindow" : "TZolPingFrm (Restored = 1, no splash)")
        << ", " << runs << " processes, platform " << platform
        << "; ms from fork, min / median / max" << Qt::endl;
    const QMap<QString, QString> label = {
        {"main", "main() entered"}, {"app", "QApplication made"},  {"window", "window built"},
        {"show", "show() called"},  {"exposed", "window exposed"}, {"drawn", "first frame drawn"}};
    for (const QString &step : steps)
        out << "  " << label[step].leftJustified(20) << spreadText(spreadOf(ms[step])) << Qt::endl;
    out << "  " << QString("(by /proc/self/stat)").leftJustified(20)
        << spreadText(spreadOf(procMs), 0) << "  [10 ms ticks, at exit]" << Qt::endl;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Refresh passes

struct PassFigures {
    std::vector<double> passUs, passCpuUs, helperCpuUs, echoUs, echoCpuUs, handlerUs, paintUs,
        statusUs;
    int answered = 0, echoReplies = 0;
};

int runPasses(const QString &first, const QList<int> &rowCounts, int passes) {
    out << "# echoes: " << TZolPingFrm::echoDataSize << " bytes, time-out "
        << TZolPingFrm::refreshTimeoutMs << " ms; window shown on platform "
        << QGuiApplication::platformName() << Qt::endl;
    for (int rows : rowCounts) {
        const QStringList addresses = consecutiveAddresses(first, rows);
        auto frm = filledWindow(addresses);

        // The echo client alone, as the window's RepeatPing is set up.
        TICMP icmp;
        icmp.SetSize(TZolPingFrm::echoDataSize);
        icmp.SetTimeout(TZolPingFrm::refreshTimeoutMs);
        if (rows == rowCounts.first())
            out << "# socket kind: window " << frm->RepeatPing->icmp()->socketKind()
                << ", echo client " << icmp.socketKind() << Qt::endl;

        PassFigures f;
        const auto timePass = [&] {
            const double cpu0 = cpuSeconds();
            const double helper0 = helperCpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            frm->PingTimerTimer();
            const auto t1 = std::chrono::steady_clock::now();
            f.passCpuUs.push_back((cpuSeconds() - cpu0) * 1e6 / rows);
            // A helper that was restarted meanwhile counts from zero: left out.
            if (const double helper = helperCpuSeconds() - helper0; helper >= 0)
                f.helperCpuUs.push_back(helper * 1e6 / rows);
            f.passUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / rows);
            // The event loop's turn after a tick: the changed rows are drawn.
            const auto p0 = std::chrono::steady_clock::now();
            QCoreApplication::processEvents();
            f.paintUs.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - p0)
                    .count());
        };
        const auto timeEchoes = [&] {
            int replies = 0;
            const double cpu0 = cpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            for (const QString &address : addresses) {
                icmp.SetAddress(address);
                replies += icmp.Ping();
            }
            const auto t1 = std::chrono::steady_clock::now();
            f.echoCpuUs.push_back((cpuSeconds() - cpu0) * 1e6 / rows);
            f.echoUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / rows);
            f.echoReplies = replies;
        };

        timePass(); // the first pass meets cold caches and neighbour lookups; not counted
        timeEchoes();
        f = PassFigures{};
        // In turns, so that both see the same state of a shared machine.
        for (int i = 0; i < passes; ++i) {
            timePass();
            timeEchoes();
        }
        f.answered = countAnswered(frm->ListView1);

        // The window's reply handler alone, timed around it inside extra passes.
        const TICMPReply handler = frm->RepeatPing->OnEchoReply();
        std::int64_t handlerNs = 0;
        frm->RepeatPing->SetOnEchoReply([&](TICMP *sender, int error) {
            const std::int64_t h0 = nanos(CLOCK_MONOTONIC);
            handler(sender, error);
            handlerNs += nanos(CLOCK_MONOTONIC) - h0;
        });
        for (int i = 0; i < passes; ++i) {
            handlerNs = 0;
            frm->PingTimerTimer();
            f.handlerUs.push_back(handlerNs / 1e3 / rows);
        }
        frm->RepeatPing->SetOnEchoReply(handler);

        // A pass repaints the status bar twice, whatever the number of rows.
        for (int i = 0; i < passes; ++i) {
            const std::int64_t s0 = nanos(CLOCK_MONOTONIC);
            frm->refreshStatusBar();
            f.statusUs.push_back((nanos(CLOCK_MONOTONIC) - s0) / 1e3);
        }

        // Pass and echo loop ran in turns: their differences pair up.
        std::vector<double> wallDiff, cpuDiff;
        for (std::size_t i = 0; i < f.passUs.size(); ++i) {
            wallDiff.push_back(f.passUs[i] - f.echoUs[i]);
            cpuDiff.push_back(f.passCpuUs[i] - f.echoCpuUs[i]);
        }
        const double fixedUs = 2 * spreadOf(f.statusUs).median / rows;

        out << "rows=" << rows << " passes=" << passes << " answered=" << f.answered << "/" << rows
            << " echo_replies=" << f.echoReplies << "/" << rows << Qt::endl;
        out << "  pass wall us/address   " << spreadText(spreadOf(f.passUs), 2) << Qt::endl;
        out << "  echo wall us/address   " << spreadText(spreadOf(f.echoUs), 2) << Qt::endl;
        out << "  pass cpu  us/address   " << spreadText(spreadOf(f.passCpuUs), 2) << Qt::endl;
        out << "  echo cpu  us/address   " << spreadText(spreadOf(f.echoCpuUs), 2) << Qt::endl;
        out << "  pass cpu of the echo helper (zolping-echo) us/address "
            << spreadText(spreadOf(f.helperCpuUs), 2) << Qt::endl;
        out << "  reply handler us/row   " << spreadText(spreadOf(f.handlerUs), 2) << Qt::endl;
        out << "  window us/row, pass - echo, pairwise  wall " << spreadText(spreadOf(wallDiff), 2)
            << "  cpu " << spreadText(spreadOf(cpuDiff), 2) << Qt::endl;
        out << "  of which status bar repaints (2 a pass) " << fixed(fixedUs, 2)
            << " us/row; one repaint " << fixed(spreadOf(f.statusUs).median, 0) << " us"
            << Qt::endl;
        out << "  drawing after the pass, us " << spreadText(spreadOf(f.paintUs), 0) << Qt::endl;
    }
    return 0;
}

// A bare window with the same rows: a QMainWindow holding a QTreeWidget of three columns,
// shown and drawn once. Run in a process of its own by --memory; prints its figures.
int bareMemory(const QString &first, int rows) {
    QMainWindow window;
    auto *list = new QTreeWidget;
    list->setColumnCount(3);
    list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Ip"), QStringLiteral("Ping")});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    const QStringList addresses = consecutiveAddresses(first, rows);
    for (int i = 0; i < addresses.size(); ++i)
        new QTreeWidgetItem(
            list, {QStringLiteral("server %1").arg(i + 1), addresses[i], QStringLiteral("1< ms")});
    window.setCentralWidget(list);
    window.resize(TZolPingFrm::designedWidth, TZolPingFrm::designedHeight);
    window.show();
    QCoreApplication::processEvents();
    out << "rss_kb=" << vmRssKb() << " heap_kb=" << heapInUseKb() << Qt::endl;
    saveSmaps("bare");
    return 0;
}

// Echoes made up and handed to the window's own reply handler, as a pass hands it real ones,
// until the ping log is at its cap: a day of pinging without sending a day's echoes. Every
// tenth failed. They all fall into the last ten minutes, so each host's history takes them
// too, up to its cap: a burst, more than a steady day would leave there.
void fillLog(TZolPingFrm &frm) {
    const PingLog &log = frm.pingLog();
    const QStringList addresses = frm.AddressList;
    for (qsizetype i = 0; log.size() < log.capacity(); ++i) {
        frm.RepeatPing->SetAddress(addresses[i % addresses.size()]);
        frm.RepeatPingEchoReply(frm.RepeatPing->icmp(), i % 10 == 0 ? 0 : 1);
    }
}

// The on-screen window captioned `caption` of another process (the file chooser), found with
// xdotool; empty while there is none.
QString foreignWindow(const QString &caption) {
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--name"), u'^' + caption + u'$'});
    search.waitForFinished(10000);
    return QString::fromUtf8(search.readAllStandardOutput().split('\n').constFirst());
}

// Closes the next file dialog with Cancel once it has been up for a while: time for it to read
// its folder and draw it, as it does for a user. The chooser, a process of its own, is sent
// Escape; the dialog built in (where there is no chooser) is rejected.
void cancelNextDialog(const QString &caption) {
    auto *timer = new QTimer;
    auto shownTicks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, shownTicks, caption] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        const QString chooser = dialog ? QString() : foreignWindow(caption);
        if ((!dialog || !dialog->isVisible()) && chooser.isEmpty())
            return;
        if (++*shownTicks < 10)
            return;
        timer->stop();
        timer->deleteLater();
        if (dialog)
            dialog->reject();
        else
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("windowfocus"), QStringLiteral("--sync"), chooser,
                               QStringLiteral("key"), QStringLiteral("Escape")});
    });
    timer->start(50);
}

int memory(const QString &first, int rows, int passes, bool fullLog, bool dialogs) {
    // Qt's share first, in a fresh process: a bare window with the same rows.
    QProcess bare;
    bare.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--bare-memory"), first, QStringLiteral("--rows"), QString::number(rows)});
    bare.waitForFinished(60000);
    long bareRss = -1, bareHeap = -1;
    for (const QByteArray &field : bare.readAllStandardOutput().trimmed().split(' ')) {
        if (field.startsWith("rss_kb="))
            bareRss = field.mid(7).toLong();
        else if (field.startsWith("heap_kb="))
            bareHeap = field.mid(8).toLong();
    }
    const auto beside = [bareRss](long kb) {
        return QStringLiteral("%1 MB (%2 x the bare window)")
            .arg(mb(kb), fixed(double(kb) / double(bareRss), 2));
    };

    const QStringList addresses = consecutiveAddresses(first, rows);
    const long before = vmRssKb();
    auto frm = filledWindow(addresses);
    const long filled = vmRssKb();
    const long filledHeap = heapInUseKb();
    std::map<int, long> rss;
    for (int pass = 1; pass <= passes; ++pass) {
        frm->PingTimerTimer();
        QCoreApplication::processEvents(); // drawn between ticks, as in the program
        if (pass == 1 || pass == 10 || pass % std::max(25, passes / 10) == 0 || pass == passes)
            rss[pass] = vmRssKb();
    }
    out << "# memory, " << rows << " rows, " << passes << " passes, answered "
        << countAnswered(frm->ListView1) << "/" << rows << Qt::endl;
    out << "  VmRSS kB: before window " << before << ", window filled " << filled;
    for (const auto &[pass, kb] : rss)
        out << ", pass " << pass << " " << kb;
    out << Qt::endl;
    if (rss.count(10) && rss.count(passes))
        out << "  growth pass 10 -> " << passes << ": " << rss[passes] - rss[10] << " kB"
            << Qt::endl;
    out << "  bare window, " << rows << " rows:  VmRSS " << mb(bareRss) << " MB, heap in use "
        << mb(bareHeap) << " MB" << Qt::endl;
    out << "  window, " << rows << " rows added: VmRSS " << beside(filled) << ", heap in use "
        << mb(filledHeap) << " MB" << Qt::endl;
    const long passesHeap = heapInUseKb();
    out << "  window after " << passes << " passes: VmRSS " << beside(vmRssKb()) << ", heap in use "
        << mb(passesHeap) << " MB; log " << frm->pingLog().size() << " echoes" << Qt::endl;
    if (fullLog) {
        const qsizetype logBefore = frm->pingLog().size();
        fillLog(*frm);
        QCoreApplication::processEvents();
        const long fullHeap = heapInUseKb();
        const qsizetype added = frm->pingLog().size() - logBefore;
        out << "  log at its cap (" << frm->pingLog().size() << " echoes): VmRSS "
            << beside(vmRssKb()) << ", heap in use " << mb(fullHeap) << " MB; "
            << fixed(added > 0 ? (fullHeap - passesHeap) * 1024.0 / double(added) : 0.0, 0)
            << " bytes of heap per echo added (log and history)" << Qt::endl;
        saveSmaps("full-log");
    }
    if (dialogs && QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        out << "  no file dialogs: closing the chooser's takes xdotool" << Qt::endl;
    else if (dialogs) {
        const long before = vmRssKb();
        const long anonBefore = statusKb("RssAnon:"), heapBefore = heapInUseKb();
        cancelNextDialog(QStringLiteral("Import List"));
        FileDialog::openFileName(frm.get(), QStringLiteral("Import List"),
                                 QStringLiteral("Text files (*.txt);;All files (*)"));
        const long afterOpen = vmRssKb();
        cancelNextDialog(QStringLiteral("Export List"));
        FileDialog::saveFileName(frm.get(), QStringLiteral("Export List"),
                                 QStringLiteral("zolping-hosts.txt"),
                                 QStringLiteral("Text files (*.txt);;All files (*)"));
        QCoreApplication::processEvents();
        const long afterSave = vmRssKb();
        out << "  after an open file dialog: +" << afterOpen - before
            << " kB; after a save dialog too: +" << afterSave - before << " kB; VmRSS "
            << beside(afterSave) << Qt::endl;
        out << "    of which mapped files (libraries, caches) +"
            << afterSave - before - (statusKb("RssAnon:") - anonBefore) << " kB, anonymous +"
            << statusKb("RssAnon:") - anonBefore << " kB, heap in use +"
            << heapInUseKb() - heapBefore << " kB" << Qt::endl;
        saveSmaps("window");
        // How much of it is the pixmaps Qt keeps for icons drawn in the dialogs.
        QPixmapCache::clear();
        ::malloc_trim(0);
        out << "    with Qt's pixmap cache emptied: heap in use +" << heapInUseKb() - heapBefore
            << " kB, anonymous +" << statusKb("RssAnon:") - anonBefore << " kB" << Qt::endl;
    }
    return 0;
}

QList<int> intList(const QString &text, bool *ok) {
    QList<int> list;
    *ok = true;
    for (const QString &part : text.split(',')) {
        bool partOk = false;
        list.append(part.toInt(&partOk));
        *ok = *ok && partOk && list.last() > 0;
    }
    return list;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Export and import of the recorded hosts, through the window's own commands

int lists(int hosts, int runs) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("hosts.txt"));
    const QString storeFile = Store::defaultFilePath();
    QList<DatedHost> recorded;
    for (const QString &address : consecutiveAddresses(QStringLiteral("10.1.0.1"), hosts))
        recorded.append({address, QStringLiteral("Server ") + address});
    Store(storeFile).addFavourites(recorded);
    // An import as the user meets it: how long until the hosts show, the window's longest
    // stretch without running its events (no painting, no pinging: what the user sees as a
    // freeze), found from a 1 ms timer's ticks, and the window thread's own CPU time.
    struct ImportTimes {
        std::vector<double> wallMs, longestStallMs, windowCpuMs, rssGrowthKb;
    };
    const auto import = [&file](TZolPingFrm &frm, ImportTimes &times) {
        FileDialog::setNextFileName(file);
        MessageBox::setNextAnswer(QMessageBox::Yes); // "Import N hosts from hosts.txt?"
        using Clock = std::chrono::steady_clock;
        std::vector<Clock::time_point> ticks{Clock::now()};
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&ticks] { ticks.push_back(Clock::now()); });
        probe.start();
        const long rss0 = vmRssKb();
        const double cpu0 = cpuSeconds();
        frm.ImportList1Click();
        const double cpu = cpuSeconds() - cpu0;
        ticks.push_back(Clock::now());
        QCoreApplication::processEvents(); // what the window does once the import is over
        times.rssGrowthKb.push_back(double(vmRssKb() - rss0));
        double longest = 0;
        for (std::size_t i = 1; i < ticks.size(); ++i)
            longest = std::max(
                longest,
                std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count());
        times.wallMs.push_back(
            std::chrono::duration<double, std::milli>(ticks.back() - ticks.front()).count());
        times.longestStallMs.push_back(longest);
        times.windowCpuMs.push_back(cpu * 1000);
    };
    std::vector<double> exportMs;
    ImportTimes again, fresh;
    for (int run = 0; run < runs; ++run) {
        {
            TZolPingFrm frm;
            frm.PingTimer->stop();
            FileDialog::setNextFileName(file);
            const auto t0 = std::chrono::steady_clock::now();
            frm.ExportList1Click();
            exportMs.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count());
            frm.ToolButton4Click(); // an empty ping list: the import adds every host again
            import(frm, again);     // the hosts are recorded already
        }
        // The same hosts into a store that has none of them: every value is new.
        Registry::closeFiles();
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(storeFile + QLatin1String(suffix));
        TZolPingFrm frm;
        frm.PingTimer->stop();
        import(frm, fresh);
    }
    out << "# " << hosts << " hosts, " << runs << " runs: store read + file write / file read + "
        << "store write (one commit) + rows" << Qt::endl;
    out << "export list ms: " << spreadText(spreadOf(exportMs), 2) << " (min / median / max)"
        << Qt::endl;
    for (const auto &[label, times] :
         {std::pair{"hosts recorded already", &again}, std::pair{"into an empty store", &fresh}}) {
        out << "import list, " << label << ": until shown ms "
            << spreadText(spreadOf(times->wallMs), 2) << "; longest stall ms "
            << spreadText(spreadOf(times->longestStallMs), 2) << "; window thread CPU ms "
            << spreadText(spreadOf(times->windowCpuMs), 2) << "; VmRSS growth kB "
            << spreadText(spreadOf(times->rssGrowthKb), 0) << " (min / median / max)" << Qt::endl;
    }
    return 0;
}

int main(int argc, char *argv[]) {
    // The start-up child reads its own clock before anything else is done.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--startup") == 0) {
            const bool bare = i + 1 < argc && std::strcmp(argv[i + 1], "--bare") == 0;
            return startupOnce(argc, argv, bare);
        }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zolping"));
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = app.arguments().mid(1);
    QString mode, first;
    QList<int> rows;
    int passes = 0, runs = 0;
    bool bare = false, fullLog = false, dialogs = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if ((arg == "--pass" || arg == "--memory" || arg == "--bare-memory") && hasValue) {
            mode = arg;
            first = args[++i];
        } else if (arg == "--lists") {
            mode = arg;
        } else if (arg == "--startup-runs" && hasValue) {
            mode = arg;
            runs = args[++i].toInt(&ok);
        } else if (arg == "--rows" && hasValue) {
            rows = intList(args[++i], &ok);
        } else if (arg == "--passes" && hasValue) {
            passes = args[++i].toInt(&ok);
        } else if (arg == "--bare") {
            bare = true;
        } else if (arg == "--full-log") {
            fullLog = true;
        } else if (arg == "--dialogs") {
            dialogs = true;
        } else {
            return usage();
        }
        if (!ok)
            return usage();
    }

    // The window's store goes to a folder of its own, never the user's.
    QTemporaryDir config;
    if (!qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());

    try {
        if (mode == "--startup-runs" && runs > 0)
            return startupRuns(runs, bare);
        if (mode == "--pass")
            return runPasses(first, rows.isEmpty() ? QList<int>{20, 200, 1000} : rows,
                             passes > 0 ? passes : 10);
        if (mode == "--lists")
            return lists(rows.isEmpty() ? 1000 : rows.first(), passes > 0 ? passes : 10);
        if (mode == "--memory")
            return memory(first, rows.isEmpty() ? 20 : rows.first(), passes > 0 ? passes : 100,
                          fullLog, dialogs);
        if (mode == "--bare-memory")
            return bareMemory(first, rows.isEmpty() ? 20 : rows.first());
    } catch (const TICMPException &e) {
        out << "no echo service: " << e.what() << Qt::endl;
        return 1;
    }
    return usage();
}
