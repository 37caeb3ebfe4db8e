// The window's file dialogs on X11: answered by a chooser in a process of its own (stand-ins
// given through $ZOLPING_FILE_CHOOSER, and the real one), the dialog built in taking over when
// the chooser fails, and the window's input held back while the chooser is up.
#include "monitor/filedialog.h"
#include "tests/support/files.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Cancels the dialog built in whenever one comes up, and says whether one did.
class BuiltInCanceller {
public:
    BuiltInCanceller() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                m_shown = true;
                dialog->reject();
            }
        });
        m_timer.start(50);
    }
    bool shown() const { return m_shown; }

private:
    QTimer m_timer;
    bool m_shown = false;
};

// What the real chooser's caller window is told: the id of the on-screen window captioned
// `caption`, found with xdotool; 0 while there is none.
qulonglong xWindow(const QString &caption) {
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--name"), u'^' + caption + u'$'});
    search.waitForFinished(10000);
    return search.readAllStandardOutput().split('\n').constFirst().toULongLong();
}

// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW), and waits
// until the X server has handed the request back to us.
void closeAsWindowManager(QWindow *window) {
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11->connection();
    const auto atom = [connection](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&message));
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    QTest::qWait(200);
}

QString xCommandOutput(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class TestFileDialog : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    QWidget m_window;
    QPushButton *m_button = nullptr;
    QLineEdit *m_edit = nullptr;
    int m_clicks = 0;

    // A stand-in chooser: a shell script of `body`, made the chooser of the next dialog.
    void useStandIn(const QString &name, const QByteArray &body) {
        const QString path = m_folder.filePath(name);
        QVERIFY(writeFile(path, "#!/bin/sh\n" + body + '\n'));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));
        qputenv("ZOLPING_FILE_CHOOSER", path.toUtf8());
    }

private slots:
    void initTestCase() {
        QVERIFY(m_folder.isValid());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // The dialogs start in the documents folder, here one of the test's own.
        qputenv("HOME", m_folder.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_folder.filePath(QStringLiteral("config")).toUtf8());
        QVERIFY(QDir(m_folder.path()).mkpath(QStringLiteral("Documents")));
        QGuiApplication::setQuitOnLastWindowClosed(false); // the window is closed and shown again
        m_window.setWindowTitle(QStringLiteral("Dialog owner"));
        auto *layout = new QVBoxLayout(&m_window);
        m_button = new QPushButton(QStringLiteral("Count"));
        m_edit = new QLineEdit;
        layout->addWidget(m_button);
        layout->addWidget(m_edit);
        connect(m_button, &QPushButton::clicked, this, [this] { ++m_clicks; });
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    // What the chooser writes and how it ends, and what the window is given. A chooser that
    // fails hands over to the dialog built in (cancelled here).
    void standIn_data() {
        QTest::addColumn<QByteArray>("body"); // empty: no chooser at all
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("builtIn");
        const QString odd = QStringLiteral("/tmp/two\nlines ünï.txt");
        QTest::newRow("a path") << QByteArray("printf '/tmp/chosen list.txt\\0'")
                                << QStringLiteral("/tmp/chosen list.txt") << false;
        QTest::newRow("a newline and non-ASCII")
            << QByteArray("printf '/tmp/two\\nlines ünï.txt\\0'") << odd << false;
        QTest::newRow("cancelled") << QByteArray("exit 0") << QString() << false;
        QTest::newRow("missing") << QByteArray() << QString() << true;
        QTest::newRow("crashing") << QByteArray("kill -SEGV $$") << QString() << true;
        QTest::newRow("status 2") << QByteArray("echo 'bad arguments' >&2; exit 2") << QString()
                                  << true;
        QTest::newRow("no NUL") << QByteArray("printf '/tmp/chosen.txt'") << QString() << true;
        QTest::newRow("two names")
            << QByteArray("printf '/tmp/a.txt\\0/tmp/b.txt\\0'") << QString() << true;
        QTest::newRow("a relative name")
            << QByteArray("printf 'chosen.txt\\0'") << QString() << true;
        QTest::newRow("not UTF-8") << QByteArray("printf '/tmp/\\377.txt\\0'") << QString() << true;
    }
    void standIn() {
        QFETCH(QByteArray, body);
        QFETCH(QString, answer);
        QFETCH(bool, builtIn);
        if (body.isEmpty())
            qputenv("ZOLPING_FILE_CHOOSER", m_folder.filePath(QStringLiteral("none")).toUtf8());
        else
            useStandIn(
                QStringLiteral("chooser-%1").arg(QTest::currentDataTag()).replace(u' ', u'-'),
                body);
        for (const bool saving : {false, true}) {
            const BuiltInCanceller canceller;
            const QString caption = QStringLiteral("Caption");
            const QString filter = QStringLiteral("Text files (*.txt)");
            QCOMPARE(saving ? FileDialog::saveFileName(&m_window, caption,
                                                       QStringLiteral("list.txt"), filter)
                            : FileDialog::openFileName(&m_window, caption, filter),
                     answer);
            QCOMPARE(canceller.shown(), builtIn);
        }
    }

    // While the chooser is up, clicks, keys and the window manager's close do nothing to the
    // window; timers go on; afterwards the window takes input again.
    void inputHeldBack() {
        const QString started = m_folder.filePath(QStringLiteral("started"));
        const QString release = m_folder.filePath(QStringLiteral("release"));
        useStandIn(
            QStringLiteral("chooser-waiting"),
            QStringLiteral("touch '%1'\n"
                           "i=0\n"
                           "while [ ! -e '%2' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                           "printf '/tmp/held.txt\\0'")
                .arg(started, release)
                .toUtf8());
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(10);
        bool sawStart = false, stillShown = false;
        int clicksMeanwhile = -1;
        QString textMeanwhile;
        QTimer::singleShot(0, this, [&] {
            sawStart = QTest::qWaitFor([&] { return QFile::exists(started); }, 30000);
            const int ticksAtStart = ticks;
            QWindow *window = m_window.windowHandle();
            const QPoint button = m_button->mapTo(&m_window, m_button->rect().center());
            QTest::mouseClick(window, Qt::LeftButton, {}, button);
            QTest::mouseDClick(window, Qt::LeftButton, {}, button);
            m_edit->setFocus();
            for (const char key : {'t', 'y', 'p', 'e', 'd'})
                QTest::keyClick(window, key);
            m_button->setFocus();
            QTest::keyClick(window, Qt::Key_Space);
            closeAsWindowManager(window);
            const bool ticking = QTest::qWaitFor([&] { return ticks > ticksAtStart; }, 30000);
            clicksMeanwhile = m_clicks;
            textMeanwhile = m_edit->text();
            stillShown = m_window.isVisible() && ticking;
            QVERIFY(writeFile(release, {}));
        });
        QCOMPARE(FileDialog::openFileName(&m_window, QStringLiteral("Held"), {}),
                 QStringLiteral("/tmp/held.txt"));
        QVERIFY(sawStart);
        QCOMPARE(clicksMeanwhile, 0);
        QCOMPARE(textMeanwhile, QString());
        QVERIFY(stillShown);
        QTest::mouseClick(m_window.windowHandle(), Qt::LeftButton, {},
                          m_button->mapTo(&m_window, m_button->rect().center()));
        QCOMPARE(m_clicks, 1);
        closeAsWindowManager(m_window.windowHandle());
        QTRY_VERIFY(!m_window.isVisible());
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    // The real chooser: transient for the window, starting at the suggested name in the
    // documents folder; Return takes it, Escape cancels.
    void realChooser_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("answer");
        QTest::newRow("Return") << QStringLiteral("Return")
                                << m_folder.filePath(QStringLiteral("Documents/zolping list.txt"));
        QTest::newRow("Escape") << QStringLiteral("Escape") << QString();
    }
    void realChooser() {
        QFETCH(QString, key);
        QFETCH(QString, answer);
        const QString chooser = qEnvironmentVariable("FILE_CHOOSER_BUILT");
        QVERIFY2(QFileInfo(chooser).isExecutable(), "FILE_CHOOSER_BUILT names no program");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is missing");
        qputenv("ZOLPING_FILE_CHOOSER", chooser.toUtf8());
        const QString caption = QStringLiteral("Real chooser");
        qulonglong dialog = 0;
        QString transientFor;
        QTimer::singleShot(0, this, [&] {
            if (!QTest::qWaitFor([&] { return (dialog = xWindow(caption)) != 0; }, 30000))
                return;
            transientFor = xCommandOutput(QStringLiteral("xprop"),
                                          {QStringLiteral("-id"), QString::number(dialog),
                                           QStringLiteral("WM_TRANSIENT_FOR")});
            QTest::qWait(300); // the dialog has read its folder
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                               QString::number(dialog), QStringLiteral("key"), key});
        });
        const BuiltInCanceller canceller;
        QCOMPARE(FileDialog::saveFileName(&m_window, caption, QStringLiteral("zolping list.txt"),
                                          QStringLiteral("Text files (*.txt)")),
                 answer);
        QVERIFY(dialog != 0);
        QVERIFY(!canceller.shown());
        QVERIFY2(
            transientFor.trimmed().endsWith(QStringLiteral("0x%1").arg(m_window.winId(), 0, 16)),
            qPrintable(transientFor));
    }
};

QTEST_MAIN(TestFileDialog)
#include "tst_filedialog.moc"
