// Zol Ping: sets up the application, opens the main window and runs the event loop until the
// window is closed.

#include "app/platformchoice.h"
#include "app/quitafterfirstframe.h"
#include "app/quitsignals.h"
#include "app/raisedprivilege.h"
#include "app/singleinstance.h"
#include "app/x11activation.h"
#include "monitor/deferredicons.h"
#include "monitor/svgicons.h"
#include "monitor/zolpingfrm.h"
#include "ping/echohelperclient.h"
#include "ping/icmp.h"
#include "ping/ping.h"
#include "store/hostsreadahead.h"
#include "store/registry.h"
#include "store/store.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStatusBar>
#include <QStyleFactory>
#include <QWindow>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

extern char **environ;

namespace {

// The event loop's last line of defence: the window shows its handlers' errors itself, but
// no exception may unwind through Qt, whatever throws it.
class ZolPingApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &error) {
            QMessageBox::critical(activeWindow(), QStringLiteral("Zol Ping"),
                                  QString::fromStdString(error.what()));
        } catch (...) {
            QMessageBox::critical(activeWindow(), QStringLiteral("Zol Ping"),
                                  QStringLiteral("An unexpected error occurred."));
        }
        return false;
    }
};

bool g_applicationUp = false;

// Before the application is up, a fatal message from Qt means there is no screen to open the
// window on: say so in one line and leave, rather than abort with a core dump.
void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtFatalMsg && !g_applicationUp) {
        std::fprintf(stderr, "zolping: cannot open a window: no usable display. Start Zol Ping "
                             "from a desktop session (DISPLAY or WAYLAND_DISPLAY).\n");
        std::_Exit(EXIT_FAILURE);
    }
}

bool haveDisplay() {
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// How an ordinary user gets to ping, as commands to copy: the echo helper as installed, and
// ping sockets for every group as the administrator's choice. `error` says what went wrong
// with the helper (errno).
QString pingSocketRemedy(int error) {
    const QString helper =
        QDir::cleanPath(QString::fromLocal8Bit(echo::EchoHelperClient::path().c_str()));
    QString helperState;
    switch (error) {
    case ENOENT:
        helperState = QStringLiteral("Its echo helper %1 is missing: install Zol Ping from its "
                                     "package, which installs the helper with that capability.");
        break;
    case EACCES:
        helperState = QStringLiteral("Its echo helper %1 cannot be run (it is not executable).");
        break;
    case EPERM:
        helperState = QStringLiteral("Its echo helper %1 lacks that capability; give it with:\n"
                                     "      sudo setcap cap_net_raw+ep %1");
        break;
    default:
        helperState = QStringLiteral("Its echo helper %1 did not start as it should; reinstall "
                                     "Zol Ping.");
        break;
    }
    return QStringLiteral("Zol Ping sends its pings on an ICMP \"ping socket\", which Linux "
                          "allows to the groups in net.ipv4.ping_group_range; elsewhere its "
                          "echo helper sends them, which holds the cap_net_raw capability. ") +
           helperState.arg(helper) +
           QStringLiteral(
               "\nOr, as the administrator's choice, allow ping sockets to every group, now "
               "and at every start of the system:\n"
               "      echo 'net.ipv4.ping_group_range = 0 2147483647' | sudo tee "
               "/etc/sysctl.d/60-zolping-ping.conf\n"
               "      sudo sysctl --system");
}

std::string programPath() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("zolping");
}

// Started with privilege: says why not and how to take it off, on stderr and, once the
// privilege is given up and Qt's variables are gone, in a box where there is a display.
int refuseRaisedPrivilege(const std::string &reason, char *programName) {
    const std::string message = reason + " " + raisedprivilege::remedy(programPath());
    std::fprintf(stderr, "zolping: %s\n", message.c_str());
    if (!raisedprivilege::dropAll())
        return EXIT_FAILURE;
    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland))
        return EXIT_FAILURE;
    // The user's own Qt settings could load plugins all the same; the box needs none of them.
    std::vector<std::string> names;
    for (char **entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "QT_", 3) == 0)
            names.emplace_back(*entry, std::strcspn(*entry, "="));
    }
    for (const std::string &name : names)
        unsetenv(name.c_str());
    int argc = 1;
    char *argv[] = {programName, nullptr};
    QApplication app(argc, argv);
    QMessageBox::critical(nullptr, QStringLiteral("Zol Ping"), QString::fromStdString(message));
    return EXIT_FAILURE;
}

// The command line is read before the application object exists: --help, --version and a
// mistake are answered without a display. Returns the exit status when there is nothing more
// to do, or nothing when the window is to open.
std::optional<int> answerCommandLine(int argc, char *argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Zol Ping: pings a list of game servers every 6 seconds and shows each "
                       "round-trip time in a small window that stays on top."));
    // Qt's own options (-platform, -style, ...) are single-dash words; they go on to Qt.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Not addHelpOption(): its --help-all would need the GUI application to list Qt's options.
    const QCommandLineOption help(
        {QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
        QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    for (const char *name :
         {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
          "geometry", "qwindowtitle", "title", "qwindowicon", "icon", "session", "display", "name",
          "style", "stylesheet", "qmljsdebugger"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : {"reverse", "widgetcount", "nograb", "dograb", "testability"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    QString mistake;
    if (!parser.parse(arguments))
        mistake = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        mistake = QStringLiteral("unexpected argument '%1'.")
                      .arg(parser.positionalArguments().constFirst());
    if (!mistake.isEmpty()) {
        std::fprintf(stderr, "zolping: %s\nTry 'zolping --help' for more information.\n",
                     qPrintable(mistake));
        return EXIT_FAILURE;
    }
    if (parser.isSet(help)) {
        // The usage line names the program as it was started, which needs an application
        // object; a core one needs no display.
        QCoreApplication app(argc, argv);
        std::fputs(qPrintable(parser.helpText()), stdout);
        return EXIT_SUCCESS;
    }
    if (parser.isSet(version)) {
        std::printf("zolping %s\n", ZOLPING_VERSION);
        return EXIT_SUCCESS;
    }
    return std::nullopt;
}

// A second start over the same store brings the first one's window back and ends here, before
// it opens a ping socket or the store; so does one whose first copy does not answer, saying so.
// Returns the exit status when this start is done.
std::optional<int> meetRunningCopy(SingleInstance &instance, const QByteArray &startupId) {
    switch (instance.claim(startupId)) {
    case SingleInstance::Role::HandedOver:
        return EXIT_SUCCESS;
    case SingleInstance::Role::NotAnswering: {
        const qint64 pid = instance.runningPid();
        const QString message =
            (pid > 0 ? QStringLiteral("Zol Ping is already running (process %1) but does not "
                                      "answer.")
                           .arg(pid)
                     : QStringLiteral("Zol Ping is already running but does not answer.")) +
            QStringLiteral(" Wait for it, or end it%1, then start Zol Ping again.")
                .arg(pid > 0 ? QStringLiteral(" (kill %1)").arg(pid) : QString());
        std::fprintf(stderr, "zolping: %s\n", qPrintable(message));
        // Only where someone can see the box and close it.
        const QString platform = QGuiApplication::platformName();
        if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
            QMessageBox::critical(nullptr, QStringLiteral("Zol Ping"), message);
        return EXIT_FAILURE;
    }
    case SingleInstance::Role::First:
    case SingleInstance::Role::Alone:
        break;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[]) {
    // First of all, before Qt reads any of its variables or arguments.
    if (const std::string reason = raisedprivilege::reason(); !reason.empty())
        return refuseRaisedPrivilege(reason, argv[0]);
    if (const std::optional<int> status = answerCommandLine(argc, argv))
        return *status;
    if (!haveDisplay()) {
        std::fprintf(stderr, "zolping: cannot open a window: no display (neither DISPLAY nor "
                             "WAYLAND_DISPLAY is set). Start Zol Ping from a desktop session.\n");
        return EXIT_FAILURE;
    }
    const PlatformEnvironment platformEnvironment = PlatformEnvironment::current(argc, argv);
    const QByteArray platform = preferredPlatform(platformEnvironment);
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    const QByteArray startupId = SingleInstance::startupIdOfThisStart(); // Qt takes it away
    qInstallMessageHandler(messageHandler);
    ZolPingApplication app(argc, argv);
    g_applicationUp = true;
    qInstallMessageHandler(nullptr);
    // Programs we start (the browser for the web site) make their own choice.
    if (!platform.isEmpty())
        qunsetenv("QT_QPA_PLATFORM");
    const bool onWayland = isWaylandPlatform(QGuiApplication::platformName());
    if (onWayland)
        std::fprintf(stderr, "zolping: %s\n", qPrintable(waylandLimitsNote(platformEnvironment)));
    QApplication::setApplicationName(QStringLiteral("zolping"));
    QApplication::setApplicationVersion(QStringLiteral(ZOLPING_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("zolping"));
    QApplication::setWindowIcon(svgIcon("zolping"));
    // The style Qt chose (the desktop's, or the user's -style or QT_STYLE_OVERRIDE), with its
    // standard icons made when first shown.
    if (QStyle *chosen = QStyleFactory::create(QApplication::style()->name()))
        QApplication::setStyle(new DeferredIconStyle(chosen));
    // The window lives on in the tray while hidden; only closing it ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // Without a settings folder there is nothing to share: the window says why.
    QString storeFolder;
    try {
        storeFolder = QFileInfo(Store::defaultFilePath()).path();
    } catch (const std::exception &) {
    }
    SingleInstance instance(storeFolder);
    if (const std::optional<int> status = meetRunningCopy(instance, startupId))
        return *status;

    // The stored hosts are read on a second thread while the window is built.
    std::optional<HostsReadAhead> hostsAhead;
    if (!storeFolder.isEmpty())
        hostsAhead.emplace(Store::defaultFilePath());
    std::unique_ptr<TZolPingFrm> window;
    try {
        window = std::make_unique<TZolPingFrm>(nullptr, hostsAhead ? &*hostsAhead : nullptr);
    } catch (const TICMPException &error) {
        QString message = QString::fromStdString(error.what());
        if (!error.systemErrorText().isEmpty())
            message += QStringLiteral(" (%1)").arg(error.systemErrorText());
        message += QStringLiteral("\n\n") + pingSocketRemedy(error.systemError());
        std::fprintf(stderr, "zolping: %s\n", qPrintable(message));
        QMessageBox::critical(nullptr, QStringLiteral("Zol Ping"), message);
        return 2;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "zolping: %s\n", error.what());
        QMessageBox::critical(nullptr, QStringLiteral("Zol Ping"),
                              QString::fromStdString(error.what()));
        return EXIT_FAILURE;
    }
    QObject::connect(window.get(), &TZolPingFrm::closed, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&instance, &SingleInstance::activationRequested, window.get(),
                     [&window](const QByteArray &startupId) {
                         useActivationToken(startupId);
                         window->bringBack();
                         activateOnX11(window.get(), startupId);
                     });
    // Closing, we no longer answer: a start from now on opens its own window.
    QObject::connect(window.get(), &TZolPingFrm::closed, &instance, &SingleInstance::stop);
    // bench/window_lab_report.sh times the start without the splash (3 s by design).
    if (qEnvironmentVariableIsSet("ZOLPING_BENCH_FIRST_FRAME")) {
        window->Restored = 1;
        app.installEventFilter(new QuitAfterFirstFrame(window.get()));
    }
    window->show();
    if (onWayland) // once, for whoever started us from a menu, with no terminal to read
        window->statusBar()->showMessage(waylandLimitsNote(platformEnvironment), 30'000);
    // From here on, being told to end closes the window as the user would: the store is left
    // whole in its file.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, window.get(), &QWidget::close);
    const int status = app.exec();
    window.reset();
    if (TPing::lookupsInFlight() > 0) {
        // A resolver cannot be called off once it has a name: a lookup worker may still be
        // waiting on a name server that does not answer (10 s and more), and an ordinary end
        // would tear down the libraries it is about to use. The window is gone; close the
        // store's files as an ordinary end would, then leave without the teardown.
        Registry::closeFiles();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
