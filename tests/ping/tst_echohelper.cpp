// The privileged echo helper, spoken to directly and through the echo client: what it
// refuses, what it keeps of its privileges, and a helper that is killed, hung or talks
// nonsense. Runs as root in the lab, where ping sockets are refused to root's group.

#include "ping/echohelperclient.h"
#include "ping/icmp.h"
#include "ping/ipstatus.h"
#include "tests/netlab/labhosts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using echohelper::Outcome;
using echohelper::Refusal;

namespace {

echohelper::Request echoRequest(const char *address, std::uint16_t dataSize = 8) {
    echohelper::Request request{};
    request.magic = echohelper::magic;
    request.tag = 7;
    request.kind = echohelper::requestEcho;
    request.ttl = 64;
    request.timeoutMs = 1000;
    request.dataSize = dataSize;
    if (inet_pton(AF_INET, address, request.address) == 1) {
        request.family = static_cast<std::uint8_t>(echohelper::Family::Ipv4);
    } else {
        request.family = static_cast<std::uint8_t>(echohelper::Family::Ipv6);
        inet_pton(AF_INET6, address, request.address);
    }
    return request;
}

QByteArray message(const echohelper::Request &request, int dataBytes = -1) {
    QByteArray bytes(reinterpret_cast<const char *>(&request), sizeof request);
    bytes.append(QByteArray(dataBytes < 0 ? request.dataSize : dataBytes, 'x'));
    return bytes;
}

// Sends one message as it is and reads the answer.
echohelper::Answer ask(const echo::EchoHelperClient &helper, const QByteArray &bytes) {
    echohelper::Answer answer{};
    if (send(helper.socket(), bytes.constData(), bytes.size(), MSG_NOSIGNAL) != bytes.size())
        return answer;
    echo::receiveWithin(helper.socket(), {reinterpret_cast<std::uint8_t *>(&answer), sizeof answer},
                        5000);
    return answer;
}

// The helpers this process has started and not yet reaped, by pid.
QList<pid_t> helperProcesses() {
    QList<pid_t> found;
    const QString self = QString::number(getpid());
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLatin1(stat.readAll());
        const int close = line.lastIndexOf(')');
        const QStringList fields = line.mid(close + 2).split(' ');
        if (line.contains("(zolping-echo)") && fields.value(1) == self)
            found << entry.toInt();
    }
    return found;
}

QString statusField(pid_t pid, const QString &name) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name.toLatin1() + ':'))
            return QString::fromLatin1(line.mid(name.size() + 1)).trimmed();
    }
    return {};
}

} // namespace

class TestEchoHelper : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!lab::Active())
            QSKIP("needs the private test network: run through tests/netlab/lab.sh");
    }

    // Whatever the request, a refusal comes back at once with the reason, and the helper
    // goes on serving.
    void refusals_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<int>("status");
        const int bad = ipstatus::badDestination, invalid = ipstatus::invalidParameter;
        auto with = [](const char *address, auto change) {
            echohelper::Request r = echoRequest(address);
            change(r);
            return message(r);
        };
        auto same = [](echohelper::Request &) {};
        QTest::newRow("broadcast")
            << with("255.255.255.255", same) << int(Refusal::BadDestination) << bad;
        QTest::newRow("multicast")
            << with("224.0.0.1", same) << int(Refusal::BadDestination) << bad;
        QTest::newRow("unspecified")
            << with("0.0.0.0", same) << int(Refusal::BadDestination) << bad;
        QTest::newRow("IPv6 multicast")
            << with("ff02::1", same) << int(Refusal::BadDestination) << bad;
        QTest::newRow("IPv6 unspecified")
            << with("::", same) << int(Refusal::BadDestination) << bad;
        QTest::newRow("IPv4-mapped IPv6")
            << with("::ffff:198.18.0.10", same) << int(Refusal::BadDestination) << bad;
        QTest::newRow("data over 65,500 bytes")
            << message(echoRequest(lab::Fast, 65501)) << int(Refusal::TooLarge) << invalid;
        QTest::newRow("says more data than it has")
            << message(echoRequest(lab::Fast, 64), 10) << int(Refusal::Malformed) << invalid;
        QTest::newRow("shorter than a request")
            << QByteArray("ZPE1") << int(Refusal::Malformed) << invalid;
        QTest::newRow("another protocol") << with(lab::Fast, [](auto &r) { r.magic = 0x47455420; })
                                          << int(Refusal::Malformed) << invalid;
        QTest::newRow("not an echo")
            << with(lab::Fast, [](auto &r) { r.kind = 2; }) << int(Refusal::NotEcho) << invalid;
        QTest::newRow("unknown family") << with(lab::Fast, [](auto &r) { r.family = 17; })
                                        << int(Refusal::Malformed) << invalid;
        QTest::newRow("unknown flag") << with(lab::Fast, [](auto &r) { r.flags = 0x80; })
                                      << int(Refusal::Malformed) << invalid;
        QTest::newRow("IPv4 with a scope") << with(lab::Fast, [](auto &r) { r.scopeId = 1; })
                                           << int(Refusal::Malformed) << invalid;
        QTest::newRow("TTL 0") << with(lab::Fast, [](auto &r) { r.ttl = 0; })
                               << int(Refusal::BadTtl) << invalid;
        QTest::newRow("time-out over a minute")
            << with(lab::Fast, [](auto &r) { r.timeoutMs = 60001; }) << int(Refusal::BadTimeout)
            << invalid;
    }

    void refusals() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, refusal);
        QFETCH(int, status);
        int error = 0;
        const auto helper = echo::EchoHelperClient::start(error);
        QVERIFY2(helper, qPrintable(qt_error_string(error)));
        const echohelper::Answer answer = ask(*helper, bytes);
        QCOMPARE(answer.magic, echohelper::magic);
        QCOMPARE(int(answer.outcome), int(Outcome::Refused));
        QCOMPARE(int(answer.refusal), refusal);
        QCOMPARE(int(answer.status), status);
        // Still there, and still pinging.
        const echohelper::Answer next = ask(*helper, message(echoRequest(lab::Fast)));
        QCOMPARE(int(next.outcome), int(Outcome::Reply));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(next.from), 4),
                 QByteArray(reinterpret_cast<const char *>(echoRequest(lab::Fast).address), 4));
    }

    // A flood is cut to the helper's rate: one burst, then what the time since allows.
    void flood() {
        int error = 0;
        const auto helper = echo::EchoHelperClient::start(error);
        QVERIFY(helper);
        const QByteArray request = message(echoRequest(lab::Fast));
        int replies = 0, limited = 0;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 400; ++i) {
            const echohelper::Answer answer = ask(*helper, request);
            replies += answer.outcome == std::uint8_t(Outcome::Reply);
            limited += answer.outcome == std::uint8_t(Outcome::Refused) &&
                       answer.refusal == std::uint8_t(Refusal::RateLimited);
        }
        const double seconds = clock.elapsed() / 1000.0;
        QCOMPARE(replies + limited, 400);
        QVERIFY2(replies >= 100, qPrintable(QString::number(replies)));
        QVERIFY2(replies <= 100 + int(seconds * 100) + 1,
                 qPrintable(QString("%1 echoes in %2 s").arg(replies).arg(seconds)));
    }

    // Several requests in flight at once: each is answered by its own tag as its answer
    // comes (a quick host before a slow one), a silent host's when its time-out is up, and a
    // router's error with its round trip.
    void severalInFlight() {
        int error = 0;
        const auto helper = echo::EchoHelperClient::start(error);
        QVERIFY(helper);
        struct Asked {
            const char *address;
            std::uint32_t timeoutMs;
            Outcome outcome;
            qint64 atLeastNs;
        };
        const QList<Asked> asked = {
            {lab::Late, 2000, Outcome::Reply, qint64(lab::LateDelayMs) * 1'000'000},
            {lab::Silent, 600, Outcome::TimedOut, 0},
            {lab::Slow, 2000, Outcome::Reply, qint64(lab::SlowDelayMs) * 1'000'000},
            {lab::NoRoute6, 2000, Outcome::IcmpError, 1},
            {lab::Fast, 2000, Outcome::Reply, 1},
        };
        for (int i = 0; i < asked.size(); ++i) {
            echohelper::Request request = echoRequest(asked[i].address);
            request.tag = std::uint32_t(100 + i);
            request.timeoutMs = asked[i].timeoutMs;
            const QByteArray bytes = message(request);
            QCOMPARE(send(helper->socket(), bytes.constData(), bytes.size(), MSG_NOSIGNAL),
                     ssize_t(bytes.size()));
        }
        QList<int> order;
        for (int n = 0; n < asked.size(); ++n) {
            echohelper::Answer answer{};
            QCOMPARE(echo::receiveWithin(helper->socket(),
                                         {reinterpret_cast<std::uint8_t *>(&answer), sizeof answer},
                                         5000),
                     ssize_t(sizeof answer));
            const int i = int(answer.tag) - 100;
            QVERIFY2(i >= 0 && i < asked.size() && !order.contains(i),
                     qPrintable(QString::number(answer.tag)));
            order << i;
            QCOMPARE(int(answer.outcome), int(asked[i].outcome));
            QVERIFY2(
                qint64(answer.roundTripNs) >= asked[i].atLeastNs,
                qPrintable(QString("%1: %2 ns").arg(asked[i].address).arg(answer.roundTripNs)));
        }
        // Fast, Slow, Late by their delays; Silent when its 600 ms are up.
        QVERIFY(order.indexOf(4) < order.indexOf(2));
        QVERIFY(order.indexOf(2) < order.indexOf(0));
        QCOMPARE(order.last(), 1);
    }

    // At most 1,024 requests in flight: those past that wait in the socket pair, unread, and
    // go out only as earlier ones end, so every one of their answers comes after all of those,
    // and a whole time-out after the first of those (sent at once, they would come 5 s after
    // it). Paced to the helper's rate for one destination, to two hosts that never answer.
    void boundOnRequestsInFlight() {
        int error = 0;
        const auto helper = echo::EchoHelperClient::start(error);
        QVERIFY(helper);
        constexpr int bound = 1024, extra = 76;
        const char *const silent[] = {lab::Silent, lab::Silent6};
        constexpr std::uint32_t timeoutMs = 7000;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < bound + extra; ++i) {
            echohelper::Request request = echoRequest(silent[i % 2]);
            request.tag = std::uint32_t(i + 1);
            request.timeoutMs = timeoutMs;
            const QByteArray bytes = message(request);
            QCOMPARE(send(helper->socket(), bytes.constData(), bytes.size(),
                          MSG_NOSIGNAL | MSG_DONTWAIT),
                     ssize_t(bytes.size()));
            if (i % 2)
                QTest::qSleep(11); // 100 a second to each host, as the helper allows
        }
        int lastEarly = -1, firstLate = -1;
        qint64 firstAnswerMs = -1, firstLateMs = -1;
        for (int n = 0; n < bound + extra; ++n) {
            echohelper::Answer answer{};
            QCOMPARE(echo::receiveWithin(helper->socket(),
                                         {reinterpret_cast<std::uint8_t *>(&answer), sizeof answer},
                                         20000),
                     ssize_t(sizeof answer));
            QVERIFY2(answer.outcome == std::uint8_t(Outcome::TimedOut),
                     qPrintable(QString("tag %1: outcome %2").arg(answer.tag).arg(answer.outcome)));
            if (firstAnswerMs < 0)
                firstAnswerMs = clock.elapsed();
            if (answer.tag <= std::uint32_t(bound)) {
                lastEarly = n;
            } else if (firstLate < 0) {
                firstLate = n;
                firstLateMs = clock.elapsed();
            }
        }
        QCOMPARE(lastEarly, bound - 1);
        QCOMPARE(firstLate, bound);
        // Less a margin for reading the first answer late on a busy machine.
        QVERIFY2(firstLateMs - firstAnswerMs >= qint64(timeoutMs) - 500,
                 qPrintable(QString("%1 ms apart").arg(firstLateMs - firstAnswerMs)));
    }

    // Once its sockets are open the helper holds no capability and no borrowed identity, and
    // it runs with nothing of our environment.
    void keepsNoPrivilege() {
        TICMP icmp;
        QCOMPARE(icmp.socketKind(), QString("helper"));
        const QList<pid_t> helpers = helperProcesses();
        QCOMPARE(helpers.size(), 1);
        for (const char *set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
            QCOMPARE(statusField(helpers[0], set), QString("0000000000000000"));
        QCOMPARE(statusField(helpers[0], "NoNewPrivs"), QString("1"));
        QFile environment(QString("/proc/%1/environ").arg(helpers[0]));
        QVERIFY(environment.open(QIODevice::ReadOnly));
        QCOMPARE(environment.readAll(), QByteArray());
    }

    // The helper ends by itself once the program's end of the pair is closed (the program
    // ended, however it ended).
    void endsWithTheProgram() {
        int pair[2];
        QCOMPARE(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        const QByteArray path = qgetenv("ZOLPING_ECHO_HELPER");
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(pair[1], 0);
            char *const argv[] = {const_cast<char *>(path.constData()), nullptr};
            char *const noEnvironment[] = {nullptr};
            execve(argv[0], argv, noEnvironment);
            _exit(127);
        }
        QVERIFY(pid > 0);
        close(pair[1]);
        echohelper::Hello hello{};
        QCOMPARE(echo::receiveWithin(
                     pair[0], {reinterpret_cast<std::uint8_t *>(&hello), sizeof hello}, 5000),
                 ssize_t(sizeof hello));
        close(pair[0]);
        int status = -1;
        // QTRY_ evaluates its condition once more at the end: a reaped child must stay reaped.
        bool ended = false;
        QTRY_VERIFY_WITH_TIMEOUT(ended || (ended = waitpid(pid, &status, WNOHANG) == pid), 10000);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // Each client has a helper of its own; one killed or hung fails its echo alone, at once or
    // after its time-out, and the next echo starts a new one.
    void killedOrHung_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("killed") << SIGKILL;
        QTest::newRow("hung") << SIGSTOP;
    }

    void killedOrHung() {
        QFETCH(int, signal);
        TICMP other;
        const QList<pid_t> before = helperProcesses();
        TICMP icmp;
        icmp.SetAddress(lab::Fast);
        icmp.SetTimeout(300);
        other.SetAddress(lab::Fast);
        QCOMPARE(icmp.Ping(), 1);
        QList<pid_t> mine = helperProcesses();
        for (pid_t pid : before)
            mine.removeAll(pid);
        QCOMPARE(mine.size(), 1);
        QCOMPARE(kill(mine[0], signal), 0);

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(icmp.Ping(), 0);
        QCOMPARE(icmp.LastError(), int(ipstatus::generalFailure));
        QCOMPARE(icmp.Reply().Status, ipstatus::generalFailure);
        QVERIFY2(clock.elapsed() < 10000, "the echo waited on a dead helper");
        QVERIFY(!QFile::exists(QString("/proc/%1").arg(mine[0]))); // gone, and reaped
        QCOMPARE(other.Ping(), 1);
        QCOMPARE(icmp.Ping(), 1);
        QCOMPARE(helperProcesses().size(), before.size() + 1);
    }

    // The first handle starts its helper at once, to tell a missing or powerless one while
    // the window can say so; one made while that helper runs starts its own at its first echo,
    // so that a start-up opening several handles waits for one helper only.
    void laterHandlesStartTheirHelperAtTheFirstEcho() {
        TICMP first;
        QCOMPARE(helperProcesses().size(), 1);
        TICMP second;
        QCOMPARE(helperProcesses().size(), 1);
        second.SetAddress(lab::Fast);
        QCOMPARE(second.Ping(), 1);
        QCOMPARE(helperProcesses().size(), 2);
        first.SetAddress(lab::Fast);
        QCOMPARE(first.Ping(), 1);
        QCOMPARE(helperProcesses().size(), 2);
    }

    // A helper that is not ours, or broken: the client says so and never waits for ever.
    void brokenHelper_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("startError"); // 0: starts, and its first echo fails
        const QString hello = "printf '1EPZ\\000\\000\\000\\000\\000\\000\\000\\000' >&0\n";
        const QString readRequest = "/bin/dd bs=65536 count=1 of=/dev/null 2>/dev/null\n";
        QTest::newRow("ends before it speaks") << "exit 0\n" << EPROTO;
        QTest::newRow("speaks nonsense") << "printf 'hello' >&0\nexec /bin/sleep 30\n" << EPROTO;
        QTest::newRow("never speaks") << "exec /bin/sleep 30\n" << ETIMEDOUT;
        QTest::newRow("answers nonsense")
            << hello + readRequest + "printf 'nonsense' >&0\nexec /bin/sleep 30\n"
            << 0;
        QTest::newRow("crashes at the first echo") << hello + readRequest + "kill -SEGV $$\n" << 0;
        QTest::newRow("answers a request it was not asked")
            << hello + readRequest +
                   "printf '1EPZ\\377\\377\\377\\377%040d' 0 >&0\nexec /bin/sleep 30\n"
            << 0;
    }

    void brokenHelper() {
        QFETCH(QString, script);
        QFETCH(int, startError);
        QTemporaryDir folder;
        const QString path = folder.filePath("zolping-echo");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\n" + script).toLatin1());
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray given = qgetenv("ZOLPING_ECHO_HELPER");
        qputenv("ZOLPING_ECHO_HELPER", path.toLocal8Bit());
        const auto restore = qScopeGuard([&] { qputenv("ZOLPING_ECHO_HELPER", given); });

        QElapsedTimer clock;
        clock.start();
        if (startError != 0) {
            try {
                TICMP icmp;
                QFAIL("creation should have failed");
            } catch (const TICMPException &e) {
                QCOMPARE(e.systemError(), startError);
            }
        } else {
            TICMP icmp;
            icmp.SetAddress(lab::Fast);
            icmp.SetTimeout(200);
            QCOMPARE(icmp.Ping(), 0);
            QCOMPARE(icmp.LastError(), int(ipstatus::generalFailure));
        }
        QVERIFY2(clock.elapsed() < 10000, "waited on a broken helper");
        QCOMPARE(helperProcesses().size(), 0); // none left behind
    }
};

QTEST_GUILESS_MAIN(TestEchoHelper)
#include "tst_echohelper.moc"
