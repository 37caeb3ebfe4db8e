// The meeting of two starts over one store: who becomes the first, what the first listens to,
// and what a crashed copy leaves behind. Real local sockets in a private runtime folder.

#include "app/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using Role = SingleInstance::Role;

namespace {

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

        SingleInstance again(config.filePath(second));
        QCOMPARE(again.socketPath(), running.socketPath());
        QCOMPARE(again.claim(), Role::HandedOver);
        QVERIFY(asked.wait());
        QCOMPARE(asked.count(), 1);

        // A third start is handed over just the same.
        QCOMPARE(SingleInstance(config.filePath(second)).claim(), Role::HandedOver);
        QTRY_COMPARE(asked.count(), 2);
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
        QCOMPARE(SingleInstance(folder).claim(), Role::HandedOver);
        QVERIFY(asked.wait());
    }

    void listensOnlyToTheMessage_data() {
        const QByteArray message = SingleInstance::handOverMessage.toByteArray();
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("thenGone"); // the sender closes; else the first copy must
        QTest::addColumn<int>("activations");
        QTest::newRow("the message") << message << false << 1;
        QTest::newRow("the message and more") << message + "again\n" << false << 1;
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
        QCOMPARE(SingleInstance(folder).claim(), Role::HandedOver);
        QTRY_COMPARE(asked.count(), activations + 1);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
