// The echo client against real ICMP sockets and the lab's test hosts. The same executable
// runs once per socket kind; ZOLPING_EXPECT_SOCKET says which kind this run must get.

#include "ping/hosttext.h"
#include "ping/icmp.h"
#include "ping/ipstatus.h"
#include "tests/netlab/labhosts.h"
#include "tests/ping/targettexts.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <limits>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

bool allZero(const TIcmpEchoReply &reply) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(&reply);
    return std::all_of(bytes, bytes + sizeof reply, [](unsigned char b) { return b == 0; });
}

// A handle of the system's echo service, for what TICMP never asks of it.
class ServiceHandle {
public:
    ServiceHandle() {
        m_entries = echo::systemLibrary().resolve();
        m_handle = m_entries.IcmpCreateFile();
    }
    ~ServiceHandle() {
        if (m_handle != echo::invalidHandle)
            m_entries.IcmpCloseHandle(m_handle);
    }
    ServiceHandle(const ServiceHandle &) = delete;
    ServiceHandle &operator=(const ServiceHandle &) = delete;

    // Sends one echo and returns the reply count; the reply record lands in `reply`.
    std::uint32_t send(const char *to, const void *data, std::uint16_t size,
                       const TIpOptionInformation &options, TIcmpEchoReply &reply) {
        std::vector<std::uint8_t> buffer(sizeof reply + size + 8, 0);
        const std::uint32_t count = m_entries.IcmpSendEcho(
            m_handle, hosttext::parseDotted(QString::fromLatin1(to)), data, size, &options,
            buffer.data(), static_cast<std::uint32_t>(buffer.size()), 2000);
        std::memcpy(&reply, buffer.data(), sizeof reply);
        return count;
    }

private:
    echo::Entries m_entries;
    echo::Handle m_handle = echo::invalidHandle;
};

} // namespace

class TestIcmp : public QObject {
    Q_OBJECT
    QString expectedSocket = qEnvironmentVariable("ZOLPING_EXPECT_SOCKET");

private slots:
    void initTestCase() {
        if (!lab::Active())
            QSKIP("needs the private test network: run through tests/netlab/lab.sh");
    }

    void socketKind() {
        if (expectedSocket == "none")
            QSKIP("this run has no socket");
        TICMP icmp;
        QCOMPARE(icmp.socketKind(), expectedSocket.isEmpty() ? icmp.socketKind() : expectedSocket);
    }

    // Without ping sockets and without a working echo helper there is nothing to ping with,
    // and the error says which part is missing.
    void noPrivilege_data() {
        QTest::addColumn<QString>("helper"); // empty: the copy without CAP_NET_RAW we were given
        QTest::addColumn<int>("error");
        QTest::newRow("helper without its capability") << QString() << EPERM;
        QTest::newRow("no helper") << "/nonexistent/zolping-echo" << ENOENT;
        QTest::newRow("helper not executable") << "not-executable" << EACCES;
    }

    void noPrivilege() {
        if (expectedSocket != "none")
            QSKIP("only for the run without any way to ping");
        QFETCH(QString, helper);
        QFETCH(int, error);
        const QByteArray given = qgetenv("ZOLPING_ECHO_HELPER");
        QTemporaryDir folder;
        if (helper == "not-executable") {
            helper = folder.filePath("zolping-echo");
            QVERIFY(QFile::copy(QString::fromLocal8Bit(given), helper));
            QVERIFY(QFile::setPermissions(helper, QFile::ReadOwner | QFile::ReadOther));
        }
        if (!helper.isEmpty())
            qputenv("ZOLPING_ECHO_HELPER", helper.toLocal8Bit());
        const auto restore = qScopeGuard([&] { qputenv("ZOLPING_ECHO_HELPER", given); });
        try {
            TICMP icmp;
            QFAIL("creation should have failed");
        } catch (const TICMPException &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QString("Unable to get ping handle"));
            QCOMPARE(e.systemError(), error);
            QCOMPARE(e.systemErrorText(), qt_error_string(error));
        }
    }

    void defaultsAndNoTarget() {
        TICMP icmp;
        QCOMPARE(icmp.Size(), 56);
        QCOMPARE(icmp.Timeout(), 4000);
        QStringList notices;
        int replies = 0;
        icmp.OnDisplay = [&](TICMP *, const QString &m) { notices << m; };
        icmp.OnEchoReply = [&](TICMP *, int) { ++replies; };
        QCOMPARE(icmp.Ping(), 0);
        QCOMPARE(icmp.LastError(), 11018);
        QCOMPARE(notices, QStringList{"Invalid host address"});
        QCOMPARE(replies, 0);
    }

    void setAddress_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address"); // the text, or an IPv6 address's canonical text
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<QString>("hostIp");
        QTest::newRow("dotted") << lab::Fast << lab::Fast << lab::Fast << lab::Fast;
        QTest::newRow("name") << lab::FastName << lab::FastName << lab::FastName << lab::Fast;
        QTest::newRow("alias gives the official name")
            << lab::FastAlias << lab::FastAlias << lab::FastName << lab::Fast;
        QTest::newRow("short dotted form") << "127.1"
                                           << "127.1"
                                           << "127.1"
                                           << "127.0.0.1";
        QTest::newRow("IPv6") << lab::Fast6 << lab::Fast6 << lab::Fast6 << lab::Fast6;
        QTest::newRow("IPv6 full form")
            << "fd5a:0001:0000:0000:0000:0000:0000:0010" << lab::Fast6 << lab::Fast6 << lab::Fast6;
        QTest::newRow("IPv6 in capitals and brackets")
            << "[FD5A:1::10]" << lab::Fast6 << lab::Fast6 << lab::Fast6;
        QTest::newRow("IPv6 loopback uncompressed") << "0:0:0:0:0:0:0:1"
                                                    << "::1"
                                                    << "::1"
                                                    << "::1";
        const QString linkLocal = lab::LinkLocal6 + QString("%labbr0");
        QTest::newRow("IPv6 link-local with its zone")
            << linkLocal << linkLocal << linkLocal << linkLocal;
        const QString mapped = QString("::ffff:") + lab::Fast;
        QTest::newRow("IPv4-mapped is the IPv4 host") << mapped << mapped << mapped << lab::Fast;
        QTest::newRow("IPv6-only name")
            << lab::V6OnlyName << lab::V6OnlyName << lab::V6OnlyName << lab::Fast6;
        QTest::newRow("name with both kinds: IPv4")
            << lab::DualName << lab::DualName << lab::DualName << lab::Fast;
    }

    void setAddress() {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QFETCH(QString, hostName);
        QFETCH(QString, hostIp);
        TICMP icmp;
        icmp.SetAddress(text);
        QCOMPARE(icmp.Address(), address);
        QCOMPARE(icmp.HostName(), hostName);
        QCOMPARE(icmp.HostIP(), hostIp);
        QCOMPARE(icmp.Ping(), 1);
    }

    void failedNameKeepsOldTarget() {
        TICMP icmp;
        QStringList notices;
        int replies = 0;
        icmp.OnDisplay = [&](TICMP *, const QString &m) { notices << m; };
        icmp.OnEchoReply = [&](TICMP *, int) { ++replies; };
        icmp.SetAddress(lab::Fast);
        for (const char *name : {lab::UnknownName, "fd5a:1::10::"}) {
            notices.clear();
            icmp.SetAddress(name);
            QCOMPARE(notices, QStringList{QString("Unable to resolve ") + name});
            QVERIFY(icmp.LastError() == 11001 || icmp.LastError() == 11004);
            QCOMPARE(icmp.Address(), QString(lab::Fast));
            QCOMPARE(icmp.HostIP(), QString(lab::Fast));
        }
        // The same failing name again is resolved again, not skipped.
        notices.clear();
        icmp.SetAddress("fd5a:1::10::");
        QCOMPARE(notices.size(), 1);
        notices.clear();
        QCOMPARE(icmp.Ping(), 0);
        QCOMPARE(icmp.LastError(), 11018);
        QCOMPARE(notices, QStringList{"Invalid host address"});
        QCOMPARE(replies, 0);
    }

    // The same text is not resolved again, even when the name now means another address.
    // The name is this test's own, and its line is rewritten in place at the same length, so
    // lookups of other names in the run beside this one never meet a half-written file.
    void sameTextIsNotResolvedAgain() {
        QFile hosts(qEnvironmentVariable("ZOLPING_LAB_RUN") + "/hosts");
        if (!hosts.open(QIODevice::ReadWrite))
            QSKIP("the lab's hosts file is not writable by this user");
        const QByteArray original = hosts.readAll();
        const QByteArray line = QByteArray(lab::Slow) + ' ' + lab::MovingName;
        QVERIFY(original.contains(line));
        QByteArray moved = original;
        moved.replace(line, QByteArray(lab::Twice) + ' ' + lab::MovingName);
        QCOMPARE(moved.size(), original.size());
        const auto rewrite = [&hosts](const QByteArray &content) {
            // /etc/hosts is a bind mount of this very file: it must stay the same file.
            hosts.seek(0);
            hosts.write(content);
            hosts.flush();
        };
        TICMP icmp;
        icmp.SetAddress(lab::MovingName);
        QCOMPARE(icmp.HostIP(), QString(lab::Slow));
        rewrite(moved);
        icmp.SetAddress(lab::MovingName);
        const QString kept = icmp.HostIP();
        TICMP fresh;
        fresh.SetAddress(lab::MovingName);
        rewrite(original);
        QCOMPARE(kept, QString(lab::Slow));
        QCOMPARE(fresh.HostIP(), QString(lab::Twice));
    }

    void echo_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("replies");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("minRtt");
        QTest::addColumn<QString>("from");
        QTest::newRow("kernel answers") << lab::Fast << 2000 << 1 << 0 << 0 << lab::Fast;
        QTest::newRow("slow host") << lab::Slow << 2000 << 1 << 0 << lab::SlowDelayMs << lab::Slow;
        QTest::newRow("wrong answers first are skipped")
            << lab::Bogus << 2000 << 1 << 0 << lab::BogusDelayMs << lab::Bogus;
        QTest::newRow("duplicate answers")
            << lab::Twice << 2000 << 1 << 0 << lab::TwiceDelayMs << lab::Twice;
        QTest::newRow("silent host") << lab::Silent << 300 << 0 << 11010 << 0 << "0.0.0.0";
        QTest::newRow("no time at all") << lab::Silent << 0 << 0 << 11010 << 0 << "0.0.0.0";
        QTest::newRow("answer after the time-out")
            << lab::Late << 100 << 0 << 11010 << 0 << "0.0.0.0";
        QTest::newRow("router says host unreachable")
            << lab::Unreachable << 3000 << 0 << 11003 << 0 << lab::Router;

        QTest::newRow("IPv6: kernel answers") << lab::Fast6 << 2000 << 1 << 0 << 0 << lab::Fast6;
        QTest::newRow("IPv6: loopback") << "::1" << 2000 << 1 << 0 << 0 << "::1";
        QTest::newRow("IPv6: link-local")
            << lab::LinkLocal6 + QString("%labbr0") << 2000 << 1 << 0 << 0 << lab::LinkLocal6;
        QTest::newRow("IPv6: slow host")
            << lab::Slow6 << 2000 << 1 << 0 << lab::SlowDelayMs << lab::Slow6;
        QTest::newRow("IPv6: wrong answers first are skipped")
            << lab::Bogus6 << 2000 << 1 << 0 << lab::BogusDelayMs << lab::Bogus6;
        QTest::newRow("IPv6: silent host") << lab::Silent6 << 300 << 0 << 11010 << 0 << "::";
        QTest::newRow("IPv6: answer after the time-out")
            << lab::Late6 << 100 << 0 << 11010 << 0 << "::";
        QTest::newRow("IPv6: router says no route")
            << lab::NoRoute6 << 3000 << 0 << 11002 << 0 << lab::Router6;
        QTest::newRow("IPv6: router says address unreachable")
            << lab::AddressUnreachable6 << 3000 << 0 << 11003 << 0 << lab::ErrorRouter6;
        QTest::newRow("IPv6: router says packet too big")
            << lab::TooBig6 << 3000 << 0 << 11009 << 0 << lab::ErrorRouter6;
        QTest::newRow("IPv6-only name") << lab::V6OnlyName << 2000 << 1 << 0 << 0 << lab::Fast6;
    }

    void echo() {
        QFETCH(QString, host);
        QFETCH(int, timeout);
        QFETCH(int, replies);
        QFETCH(int, status);
        QFETCH(int, minRtt);
        QFETCH(QString, from);
        TICMP icmp;
        icmp.SetTimeout(timeout);
        icmp.SetAddress(host);
        QStringList events;
        icmp.OnEchoRequest = [&](TICMP *sender) {
            QCOMPARE(sender, &icmp);
            events << "request";
        };
        icmp.OnEchoReply = [&](TICMP *sender, int error) {
            QCOMPARE(sender, &icmp);
            events << QString("reply %1").arg(error);
        };
        // Several in a row: left-over duplicates and late answers must not count for the next.
        // The router, though, sends at most 5 errors a burst to one source, and the socket
        // kinds are tested side by side: one echo there.
        const int rounds = host == lab::Unreachable ? 1 : 3;
        for (int i = 0; i < rounds; ++i) {
            events.clear();
            QElapsedTimer clock;
            clock.start();
            QCOMPARE(icmp.Ping(), replies);
            const qint64 elapsed = clock.elapsed();
            QCOMPARE(events, (QStringList{"request", QString("reply %1").arg(replies)}));
            QCOMPARE(icmp.LastError(), status);
            const TIcmpEchoReply reply = icmp.Reply();
            QCOMPARE(int(reply.Status), status);
            QCOMPARE(icmp.replyAddress(), from);
            if (hosttext::addressFamily(from) == hosttext::Family::IPv4)
                QCOMPARE(hosttext::formatDotted(reply.Address), from);
            else
                QCOMPARE(reply.Address, 0u); // no room for an IPv6 address
            QVERIFY2(int(reply.RoundTripTime) >= minRtt,
                     qPrintable(QString::number(reply.RoundTripTime)));
            if (replies) {
                QCOMPARE(reply.DataSize, std::uint16_t(56));
                QVERIFY(reply.Options.Ttl > 0);
            }
            if (status == 11010)
                QVERIFY2(elapsed >= timeout, "a time-out never comes early");
        }
    }

    // A late answer to one echo arrives while the next waits: it must be skipped.
    void lateAnswerIsNotTheNextReply() {
        TICMP icmp;
        icmp.SetAddress(lab::Late);
        icmp.SetTimeout(100);
        QCOMPARE(icmp.Ping(), 0);
        icmp.SetTimeout(2000);
        QCOMPARE(icmp.Ping(), 1);
        QVERIFY(int(icmp.Reply().RoundTripTime) >= lab::LateDelayMs);
    }

    void sizes_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("host");
        QTest::newRow("no data") << 0 << lab::Fast;
        QTest::newRow("one byte") << 1 << lab::Fast;
        QTest::newRow("fragmented") << 20000 << lab::Fast;
        QTest::newRow("largest") << 65500 << lab::Fast;
        QTest::newRow("IPv6: no data") << 0 << lab::Fast6;
        QTest::newRow("IPv6: fragmented") << 20000 << lab::Fast6;
        QTest::newRow("IPv6: largest") << 65500 << lab::Fast6;
    }

    void sizes() {
        QFETCH(int, size);
        QFETCH(QString, host);
        TICMP icmp;
        icmp.SetSize(size);
        icmp.SetAddress(host);
        QCOMPARE(icmp.Ping(), 1);
        QCOMPARE(int(icmp.Reply().DataSize), size);
    }

    void invalidParameters_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("timeout");
        QTest::newRow("negative size") << -1 << 1000;
        QTest::newRow("size too large") << 65501 << 1000;
        QTest::newRow("size beyond 16 bits") << 70000 << 1000;
        QTest::newRow("largest int size") << std::numeric_limits<int>::max() << 1000;
        QTest::newRow("smallest int size") << std::numeric_limits<int>::min() << 1000;
        QTest::newRow("negative time-out") << 56 << -1;
    }

    void invalidParameters() {
        QFETCH(int, size);
        QFETCH(int, timeout);
        TICMP icmp;
        icmp.SetAddress(lab::Fast);
        QCOMPARE(icmp.Ping(), 1); // leaves a filled record behind
        icmp.SetSize(size);
        icmp.SetTimeout(timeout);
        int reported = -1;
        icmp.OnEchoReply = [&](TICMP *, int error) { reported = error; };
        QCOMPARE(icmp.Ping(), 0);
        QCOMPARE(icmp.LastError(), 87);
        QCOMPARE(reported, 0);
        QVERIFY(allZero(icmp.Reply()));
    }

    // Another program flooding another host: its replies reach a raw socket too.
    void floodOfOtherPings_data() {
        QTest::addColumn<QStringList>("flooded");
        QTest::addColumn<QString>("target");
        QTest::newRow("IPv4") << QStringList{lab::Fast} << QString(lab::Slow);
        QTest::newRow("IPv6") << QStringList{"-6", lab::Fast6} << QString(lab::Slow6);
    }

    void floodOfOtherPings() {
        QFETCH(QStringList, flooded);
        QFETCH(QString, target);
        QProcess flood;
        const bool root = geteuid() == 0 && expectedSocket == "helper";
        // Users may send no faster than every 2 ms; root floods.
        const QStringList pace = root ? QStringList{"-f"} : QStringList{"-i", "0.002"};
        flood.start("ping", QStringList{"-q", "-w", "3"} + pace + flooded);
        QVERIFY(flood.waitForStarted());
        TICMP icmp;
        icmp.SetAddress(target);
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(icmp.Ping(), 1);
            QVERIFY(int(icmp.Reply().RoundTripTime) >= lab::SlowDelayMs);
            QCOMPARE(icmp.replyAddress(), target);
        }
        flood.waitForFinished(5000);
    }

    // Signals interrupt the wait (no SA_RESTART); it goes on to the same deadline.
    void waitSurvivesSignals() {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        struct sigaction previous {};
        sigaction(SIGALRM, &action, &previous);
        const itimerval every5ms{{0, 5000}, {0, 5000}};
        setitimer(ITIMER_REAL, &every5ms, nullptr);
        TICMP silent, slow;
        silent.SetAddress(lab::Silent);
        silent.SetTimeout(200);
        slow.SetAddress(lab::Slow);
        QElapsedTimer clock;
        clock.start();
        const int silentResult = silent.Ping();
        const qint64 elapsed = clock.elapsed();
        const int slowResult = slow.Ping();
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previous, nullptr);
        QCOMPARE(silentResult, 0);
        QCOMPARE(silent.LastError(), 11010);
        QVERIFY(elapsed >= 200);
        QCOMPARE(slowResult, 1);
        QVERIFY(int(slow.Reply().RoundTripTime) >= lab::SlowDelayMs);
    }

    // What the echo client and the ping component both read from a text (see targettexts.h).
    void targetTexts_data() { addTargetTextRows(); }

    void targetTexts() {
        QFETCH(QString, text);
        QFETCH(QString, address);
        TICMP icmp;
        icmp.SetAddress(text);
        QCOMPARE(icmp.HostIP(), address);
        QCOMPARE(icmp.Address(), address.isEmpty() ? QString() : text);
    }

    // A failure leaves the client without a target; the old target's text must then be
    // resolved again, not skipped as the text the client already holds.
    void oldTargetAfterAFailure_data() {
        QTest::addColumn<QString>("failing");
        QTest::newRow("unknown name") << lab::UnknownName;
        QTest::newRow("no IPv6 address") << "fd5a:1::10::";
        QTest::newRow("empty") << "";
    }

    void oldTargetAfterAFailure() {
        QFETCH(QString, failing);
        TICMP icmp;
        icmp.SetAddress(lab::Fast);
        icmp.SetAddress(failing);
        QCOMPARE(icmp.Ping(), 0);
        QCOMPARE(icmp.LastError(), 11018);
        icmp.SetAddress(lab::Fast);
        QCOMPARE(icmp.Ping(), 1);
        QCOMPARE(icmp.HostIP(), QString(lab::Fast));
    }

    // A router that sends our echo back onto the segment it came from advises us, with a
    // redirect, to go direct. That is advice, not a failure: the reply still comes.
    void redirectIsNoFailure() {
        TICMP icmp;
        icmp.SetAddress(expectedSocket == "dgram" ? lab::RedirectedDgram : lab::RedirectedRaw);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(icmp.Ping(), 1);
            QCOMPARE(icmp.LastError(), 0);
        }
    }

    // A path narrower than our own link: the echo client asks for no "don't fragment", so the
    // router fragments even the first large echo instead of refusing it.
    void firstLargeEchoOverANarrowPath() {
        TICMP icmp;
        icmp.SetSize(1400);
        icmp.SetAddress(expectedSocket == "dgram" ? lab::NarrowDgram : lab::NarrowRaw);
        QCOMPARE(icmp.Ping(), 1);
        QCOMPARE(icmp.LastError(), 0);
        QCOMPARE(int(icmp.Reply().DataSize), 1400);
    }

    // With "don't fragment" asked for, a large echo fails with 11009 every time, also once the
    // path MTU is known and the kernel could fragment the echo itself.
    void dontFragmentOverANarrowPath() {
        ServiceHandle service;
        const QByteArray data = TICMP::requestData(1400);
        TIpOptionInformation options{};
        options.Ttl = 64;
        options.Flags = echo::ipFlagDf;
        for (int i = 0; i < 2; ++i) {
            TIcmpEchoReply reply{};
            QCOMPARE(service.send(lab::NarrowDontFragment, data.constData(), 1400, options, reply),
                     0u);
            QCOMPARE(echo::lastError(), 11009u);
        }
    }

    // No request data at all may come as a null pointer.
    void nullRequestData() {
        ServiceHandle service;
        TIpOptionInformation options{};
        options.Ttl = 64;
        TIcmpEchoReply reply{};
        QCOMPARE(service.send(lab::Fast, nullptr, 0, options, reply), 1u);
        QCOMPARE(reply.DataSize, std::uint16_t(0));
    }

    // A time-out of 0 still looks once: loopback answers within the send, so the reply is
    // mostly queued before the wait begins. One reply in twenty tries shows the look.
    void zeroTimeOutTakesAQueuedReply() {
        TICMP icmp;
        icmp.SetTimeout(0);
        icmp.SetAddress("127.0.0.1");
        int replies = 0;
        for (int i = 0; i < 20; ++i)
            replies += icmp.Ping();
        QVERIFY(replies > 0);
    }

    // Copies of the program in separate pid namespaces (sandboxed apps) share the network and,
    // on raw sockets, see each other's replies: their requests must differ in identifier or
    // sequence. The loopback echoes of two copies are caught on a raw socket of our own.
    void requestsDifferBetweenProcesses() {
        if (expectedSocket != "helper")
            QSKIP(
                "the helper's raw sockets only: the kernel keeps ping sockets' identifiers apart");
        const QString bench = qEnvironmentVariable("ZOLPING_ECHO_BENCH");
        if (bench.isEmpty())
            QSKIP("ZOLPING_ECHO_BENCH names no echo_bench");
        const int capture = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        QVERIFY(capture >= 0);
        icmp_filter onlyRequests{~(1u << ICMP_ECHO)};
        setsockopt(capture, SOL_RAW, ICMP_FILTER, &onlyRequests, sizeof onlyRequests);
        const char *const target = "127.0.0.77";
        for (int copy = 0; copy < 2; ++copy) {
            QProcess process;
            process.start("unshare", {"--pid", "--fork", bench, "--count", "1", target});
            QVERIFY(process.waitForFinished(10000));
            QCOMPARE(process.exitCode(), 0);
        }
        QList<QPair<int, int>> requests; // identifier, sequence
        std::uint8_t packet[2048];
        for (;;) {
            const ssize_t n = recv(capture, packet, sizeof packet, MSG_DONTWAIT);
            if (n < 0)
                break;
            const std::size_t ipLength = (packet[0] & 0x0F) * 4u;
            in_addr to{};
            std::memcpy(&to, packet + 16, 4);
            if (n >= static_cast<ssize_t>(ipLength + 8) &&
                to.s_addr == hosttext::parseDotted(QString::fromLatin1(target)))
                requests.append({packet[ipLength + 4] << 8 | packet[ipLength + 5],
                                 packet[ipLength + 6] << 8 | packet[ipLength + 7]});
        }
        close(capture);
        QCOMPARE(requests.size(), 2);
        QVERIFY2(requests[0] != requests[1],
                 qPrintable(QString("both copies sent identifier %1, sequence %2")
                                .arg(requests[0].first)
                                .arg(requests[0].second)));
    }

    // One client turns from an IPv4 target to an IPv6 one and back; two clients of different
    // kinds keep their echoes apart.
    void bothKindsOnOneClient() {
        TICMP icmp, other;
        other.SetAddress(lab::Slow6);
        for (const char *target : {lab::Slow, lab::Slow6, lab::Slow}) {
            icmp.SetAddress(target);
            QCOMPARE(icmp.Ping(), 1);
            QCOMPARE(icmp.replyAddress(), QString(target));
            QVERIFY(int(icmp.Reply().RoundTripTime) >= lab::SlowDelayMs);
            QCOMPARE(other.Ping(), 1);
        }
    }

    // Without IPv6 on the system an IPv6 echo fails at once as unreachable (well before its
    // minute's time-out, which the wait for the process would not outlast), and IPv4 goes on
    // as ever: a network namespace of our own with IPv6 switched off, loopback only.
    void withoutIpv6() {
        if (expectedSocket != "helper" || geteuid() != 0)
            QSKIP("needs root for a network namespace of its own");
        const QString bench = qEnvironmentVariable("ZOLPING_ECHO_BENCH");
        if (bench.isEmpty())
            QSKIP("ZOLPING_ECHO_BENCH names no echo_bench");
        QProcess process;
        process.start("unshare",
                      {"--net", "sh", "-c",
                       "ip link set lo up && sysctl -qw net.ipv6.conf.all.disable_ipv6=1 "
                       "net.ipv6.conf.default.disable_ipv6=1 net.ipv6.conf.lo.disable_ipv6=1 && "
                       "\"$0\" --timeout 60000 ::1 && \"$0\" 127.0.0.1",
                       bench});
        QVERIFY(process.waitForFinished(30000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QCOMPARE(process.exitCode(), 0);
        const QStringList echoes = out.split('\n').filter("seq=");
        QCOMPARE(echoes.size(), 2);
        QVERIFY2(echoes[0].contains("replies=0") && echoes[0].contains("status=11002"),
                 qPrintable(out));
        QVERIFY2(echoes[1].contains("replies=1"), qPrintable(out));
    }

    // Two clients in one process keep their echoes apart.
    void twoClients() {
        TICMP fast, slow;
        fast.SetAddress(lab::Fast);
        slow.SetAddress(lab::Slow);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(slow.Ping(), 1);
            QCOMPARE(fast.Ping(), 1);
            QVERIFY(int(slow.Reply().RoundTripTime) >= lab::SlowDelayMs);
        }
    }
};

QTEST_GUILESS_MAIN(TestIcmp)
#include "tst_icmp.moc"
