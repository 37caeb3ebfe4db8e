// The meeting of two starts over one store: who becomes the first, what the first listens to,
// and what a crashed copy leaves behind. Real local sockets in a private runtime folder.

#include "app/singleinstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <vector>

using Role = SingleInstance::Role;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    Role role;
    qint64 runningPid;
};

// Another start over `folder` in a thread of its own: it waits for the first copy's answer,
// which comes from this thread's event loop.
std::future<Outcome> startAside(const QString &folder, const QByteArray &startupId = {}) {
    return std::async(std::launch::async, [folder, startupId] {
        SingleInstance start(folder);
        const Role role = start.claim(startupId);
        return Outcome{role, start.runningPid()};
    });
}

bool isReady(const std::future<Outcome> &outcome) {
    return outcome.wait_for(0s) == std::future_status::ready;
}

// What a start aside comes to while this thread's event loop runs (the first copy answers).
Role roleOfStartAside(const QString &folder, const QByteArray &startupId = {}) {
    std::future<Outcome> outcome = startAside(folder, startupId);
    const QDeadlineTimer deadline(30s);
    while (!isReady(outcome) && !deadline.hasExpired())
        QTest::qWait(10);
    return isReady(outcome) ? outcome.get().role : Role::Alone;
}

// What a copy killed with SIGKILL leaves: a socket file that nobody listens on.
void leaveDeadSocket(const QString &path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    QVERIFY(size_t(name.size()) < sizeof address.sun_path);
    std::copy(name.begin(), name.end(), address.sun_path);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    QVERIFY(QFile::exists(path));
}

// A lock file whose holder died while it held it.
void leaveDeadLock(const QString &path) {
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        QLockFile lock(path);
        ::_exit(lock.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY(QFile::exists(path));
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir m_runtime; // private (0700), as the session's runtime folder is
    QTemporaryDir m_config;

private slots:
    void initTestCase() {
        QVERIFY(m_runtime.isValid() && m_config.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }

    void secondStartHandsOver_data() {
        QTest::addColumn<QString>("first");  // the folder the first start names
        QTest::addColumn<QString>("second"); // the one the second start names
        QTest::newRow("same folder") << "a"
                                     << "a";
        QTest::newRow("through a link") << "b"
                                        << "link-to-b";
        QTest::newRow("spelt otherwise") << "c"
                                         << "c/../c/.";
        QTest::newRow("not made yet") << "d/zolping"
                                      << "link-to-d/zolping";
    }
    void secondStartHandsOver() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        const QDir config(m_config.path());
        for (const char *folder : {"a", "b", "c", "d"})
            config.mkpath(QString::fromLatin1(folder));
        QFile::link(config.filePath("b"), config.filePath("link-to-b"));
        QFile::link(config.filePath("d"), config.filePath("link-to-d"));

        SingleInstance running(config.filePath(first));
        QCOMPARE(running.claim(), Role::First);
        QSignalSpy asked(&running, &SingleInstance::activationRequested);

        QCOMPARE(SingleInstance(config.filePath(second)).socketPath(), running.socketPath());
        QCOMPARE(roleOfStartAside(config.filePath(second)), Role::HandedOver);
        QCOMPARE(asked.count(), 1);

        // A third start is handed over just the same.
        QCOMPARE(roleOfStartAside(config.filePath(second)), Role::HandedOver);
        QCOMPARE(asked.count(), 2);
    }

    void anotherFolderIsAnotherCopy() {
        SingleInstance one(m_config.filePath("one"));
        SingleInstance two(m_config.filePath("two"));
        QVERIFY(one.socketPath() != two.socketPath());
        QCOMPARE(one.claim(), Role::First);
        QCOMPARE(two.claim(), Role::First);
    }

    void stoppedCopyNoLongerAnswers() {
        SingleInstance running(m_config.filePath("stopped"));
        QCOMPARE(running.claim(), Role::First);
        running.stop();
        QVERIFY(!QFile::exists(running.socketPath()));
        QCOMPARE(SingleInstance(m_config.filePath("stopped")).claim(), Role::First);
    }

    void crashedCopyDoesNotBlock_data() {
        QTest::addColumn<bool>("socket");
        QTest::addColumn<bool>("lock");
        QTest::newRow("its socket") << true << false;
        QTest::newRow("its lock") << false << true;
        QTest::newRow("both") << true << true;
    }
    void crashedCopyDoesNotBlock() {
        QFETCH(bool, socket);
        QFETCH(bool, lock);
        const QString folder = m_config.filePath(QString::fromLatin1(QTest::currentDataTag()));
        SingleInstance start(folder);
        if (socket)
            leaveDeadSocket(start.socketPath());
        if (lock)
            leaveDeadLock(start.socketPath() + QStringLiteral(".lock"));

        QCOMPARE(start.claim(), Role::First);
        // And it is a working first copy: the next start hands over to it.
        QSignalSpy asked(&start, &SingleInstance::activationRequested);
        QCOMPARE(roleOfStartAside(folder), Role::HandedOver);
        QCOMPARE(asked.count(), 1);
    }

    void listensOnlyToTheMessage_data() {
        const QByteArray message = SingleInstance::handOverMessage.toByteArray();
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("thenGone"); // the sender closes; else the first copy must
        QTest::addColumn<int>("activations");
        QTest::newRow("the message") << message << false << 1;
        QTest::newRow("the message and more") << message + "again\n" << false << 1;
        QTest::newRow("with a start-up id") << message.chopped(1) + " xdg-42_TIME7\n" << false << 1;
        QTest::newRow("an id in quotes") << message.chopped(1) + " \"xdg-42\"\n" << false << 0;
        QTest::newRow("an id too long") << message.chopped(1) + ' ' + QByteArray(300, 'i') + '\n'
                                        << false << 0;
        QTest::newRow("a space, no id") << message.chopped(1) + " \n" << false << 0;
        QTest::newRow("other words") << QByteArray("hello\n") << false << 0;
        QTest::newRow("in capitals") << message.toUpper() << false << 0;
        QTest::newRow("a stream of bytes") << QByteArray(64 * 1024, 'z') << false << 0;
        QTest::newRow("half of it, then gone") << message.left(10) << true << 0;
        QTest::newRow("nothing, then gone") << QByteArray() << true << 0;
    }
    void listensOnlyToTheMessage() {
        QFETCH(QByteArray, sent);
        QFETCH(bool, thenGone);
        QFETCH(int, activations);
        const QString folder = m_config.filePath(QStringLiteral("listening"));
        SingleInstance running(folder);
        QCOMPARE(running.claim(), Role::First);
        QSignalSpy asked(&running, &SingleInstance::activationRequested);

        QLocalSocket sender;
        QSignalSpy gone(&sender, &QLocalSocket::disconnected);
        sender.connectToServer(running.socketPath());
        QVERIFY(sender.waitForConnected());
        sender.write(sent);
        if (thenGone)
            sender.disconnectFromServer();
        // Heard or not, the first copy hangs up after one message.
        QTRY_COMPARE(gone.count(), 1);
        QCOMPARE(asked.count(), activations);

        // Still listening: a real second start is heard, once.
        QCOMPARE(roleOfStartAside(folder), Role::HandedOver);
        QCOMPARE(asked.count(), activations + 1);
    }

    void startupIdReachesTheFirstCopy_data() {
        QTest::addColumn<QByteArray>("desktopStartupId"); // X11's launchers set this
        QTest::addColumn<QByteArray>("activationToken");  // Wayland's this
        QTest::addColumn<QByteArray>("received");
        QTest::newRow("none") << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("X11") << QByteArray("openbox/zolping/1-0-box_TIME4242") << QByteArray()
                             << QByteArray("openbox/zolping/1-0-box_TIME4242");
        QTest::newRow("Wayland") << QByteArray() << QByteArray("kwin-7e1f")
                                 << QByteArray("kwin-7e1f");
        QTest::newRow("both") << QByteArray("x-1_TIME9") << QByteArray("x-1_TIME9")
                              << QByteArray("x-1_TIME9");
        QTest::newRow("with a space") << QByteArray("one two") << QByteArray() << QByteArray();
        QTest::newRow("with a line end") << QByteArray("one\ntwo") << QByteArray() << QByteArray();
    }
    void startupIdReachesTheFirstCopy() {
        QFETCH(QByteArray, desktopStartupId);
        QFETCH(QByteArray, activationToken);
        QFETCH(QByteArray, received);
        const QString folder = m_config.filePath(QStringLiteral("notice"));
        SingleInstance running(folder);
        QCOMPARE(running.claim(), Role::First);
        QSignalSpy asked(&running, &SingleInstance::activationRequested);

        const auto setOrUnset = [](const char *name, const QByteArray &value) {
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
        };
        setOrUnset("DESKTOP_STARTUP_ID", desktopStartupId);
        setOrUnset("XDG_ACTIVATION_TOKEN", activationToken);
        const QByteArray startupId = SingleInstance::startupIdOfThisStart();
        qunsetenv("DESKTOP_STARTUP_ID");
        qunsetenv("XDG_ACTIVATION_TOKEN");

        QCOMPARE(roleOfStartAside(folder, startupId), Role::HandedOver);
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.constFirst().constFirst().toByteArray(), received);
    }

    void copyThatDoesNotAnswerIsNamed() {
        const QString folder = m_config.filePath(QStringLiteral("stuck"));
        SingleInstance running(folder);
        QCOMPARE(running.claim(), Role::First);
        QSignalSpy asked(&running, &SingleInstance::activationRequested);

        // Our event loop does not run, as a stopped or stuck copy's does not: the kernel takes
        // the connection and the message, and no answer comes.
        std::future<Outcome> outcome = startAside(folder);
        QVERIFY(outcome.wait_for(30s) == std::future_status::ready);
        const Outcome stuck = outcome.get();
        QCOMPARE(stuck.role, Role::NotAnswering);
        QCOMPARE(stuck.runningPid, QCoreApplication::applicationPid());

        // Awake again, the copy answers the next start as ever.
        QCOMPARE(roleOfStartAside(folder), Role::HandedOver);
        QVERIFY(asked.count() >= 1);
    }

    void silentConnectionIsDropped_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("half of the message")
            << SingleInstance::handOverMessage.first(10).toByteArray();
    }
    void silentConnectionIsDropped() {
        QFETCH(QByteArray, sent);
        const QString folder = m_config.filePath(QStringLiteral("idle"));
        SingleInstance running(folder);
        QCOMPARE(running.claim(), Role::First);
        QLocalSocket idle;
        QSignalSpy gone(&idle, &QLocalSocket::disconnected);
        idle.connectToServer(running.socketPath());
        QVERIFY(idle.waitForConnected());
        idle.write(sent);
        QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, SingleInstance::idleTimeoutMs + 10000);
    }

    void keepsListeningOutOfDescriptors() {
        const QString folder = m_config.filePath(QStringLiteral("descriptors"));
        SingleInstance running(folder);
        QCOMPARE(running.claim(), Role::First);
        QSignalSpy asked(&running, &SingleInstance::activationRequested);

        // Every descriptor taken but one, which the connection takes: the first copy cannot
        // accept it.
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit low = saved;
        low.rlim_cur = 256;
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
        std::vector<int> taken;
        for (int fd; (fd = ::dup(0)) >= 0;)
            taken.push_back(fd);
        QVERIFY(!taken.empty());
        ::close(taken.back());
        taken.pop_back();
        QLocalSocket waiting;
        waiting.connectToServer(running.socketPath());
        const bool connected = waiting.waitForConnected();
        waiting.write(SingleInstance::handOverMessage.data(),
                      SingleInstance::handOverMessage.size());
        waiting.flush();
        QTest::qWait(500); // the first copy tries, and fails, to take it
        const bool stillThere = QFile::exists(running.socketPath());
        for (const int fd : taken)
            ::close(fd);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        QVERIFY(connected);
        QVERIFY(stillThere);
        QCOMPARE(asked.count(), 0);

        // Descriptors free again: the waiting connection is taken and heard, and so is the
        // next start.
        QTRY_COMPARE(asked.count(), 1);
        QCOMPARE(roleOfStartAside(folder), Role::HandedOver);
        QCOMPARE(asked.count(), 2);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
