// TPing: the non-blocking lookup and the forwarding to its echo client.

#include "ping/ping.h"
#include "tests/netlab/labhosts.h"
#include "tests/ping/targettexts.h"

#include <QTest>

#include <vector>

namespace {

// Records every OnDnsLookupDone with the result it saw.
struct LookupLog {
    struct Entry {
        quint16 error;
        QString result;
    };
    std::vector<Entry> entries;
    void attach(TPing &ping) {
        ping.OnDnsLookupDone = [this](TPing *sender, quint16 error) {
            entries.push_back({error, sender->DnsResult()});
        };
    }
};

// How long all lookups may take to come back: a bound for a stuck resolver, not a speed.
constexpr int lookupsBackMs = 30000;

} // namespace

class TestPing : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!lab::Active())
            QSKIP("needs the private test network: run through tests/netlab/lab.sh");
    }

    // Every test leaves no lookup out: one still running at exit is a leak to the checker.
    void cleanup() { QTRY_COMPARE_WITH_TIMEOUT(TPing::lookupsInFlight(), 0, lookupsBackMs); }

    void dottedAddressIsAnsweredInsideTheCall_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("result");
        QTest::newRow("plain") << "10.0.0.1"
                               << "10.0.0.1";
        QTest::newRow("short form") << "10.1"
                                    << "10.0.0.1";
        // IPv6 too, in its canonical text.
        QTest::newRow("IPv6") << "::1"
                              << "::1";
        QTest::newRow("IPv6 full form in brackets") << "[FD5A:0001:0:0:0:0:0:0010]" << lab::Fast6;
        QTest::newRow("IPv4-mapped") << QString("::ffff:") + lab::Fast << lab::Fast;
    }

    void dottedAddressIsAnsweredInsideTheCall() {
        QFETCH(QString, host);
        QFETCH(QString, result);
        TPing ping;
        LookupLog log;
        log.attach(ping);
        ping.DnsLookup(host);
        QCOMPARE(log.entries.size(), 1u);
        QCOMPARE(log.entries[0].error, quint16(0));
        QCOMPARE(log.entries[0].result, result);
    }

    void nameIsAnsweredFromTheEventLoop_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("result");
        QTest::newRow("known") << lab::FastName << 0 << lab::Fast;
        QTest::newRow("unknown") << lab::UnknownName << 11001 << "";
        QTest::newRow("IPv6 only") << lab::V6OnlyName << 0 << lab::V6OnlyAddress;
        QTest::newRow("both kinds: IPv4 wins") << lab::DualName << 0 << lab::Fast;
        QTest::newRow("no IPv6 address") << "fd5a:1::10::" << 11001 << "";
        QTest::newRow("zone of no interface") << "fe80::1%nosuchif0" << 11001 << "";
        QTest::newRow("empty") << "" << 11001 << "";
    }

    void nameIsAnsweredFromTheEventLoop() {
        QFETCH(QString, host);
        QFETCH(int, error);
        QFETCH(QString, result);
        TPing ping;
        LookupLog log;
        log.attach(ping);
        ping.DnsLookup(host);
        QVERIFY(log.entries.empty());
        QCOMPARE(ping.DnsResult(), QString());
        QTRY_COMPARE(log.entries.size(), 1u);
        QCOMPARE(int(log.entries[0].error), error);
        QCOMPARE(log.entries[0].result, result);
    }

    void onlyTheLatestLookupReports() {
        TPing ping;
        LookupLog log;
        log.attach(ping);
        ping.DnsLookup(lab::FastName);
        ping.DnsLookup(lab::SlowName);
        QTRY_COMPARE(log.entries.size(), 1u);
        QCOMPARE(log.entries[0].result, QString(lab::Slow));
        QTRY_COMPARE_WITH_TIMEOUT(TPing::lookupsInFlight(), 0, lookupsBackMs);
        QCOMPARE(log.entries.size(), 1u); // the first answer came, and was dropped

        // A dotted address replaces a pending name too.
        ping.DnsLookup(lab::FastName);
        ping.DnsLookup("10.0.0.2");
        QTRY_COMPARE_WITH_TIMEOUT(TPing::lookupsInFlight(), 0, lookupsBackMs);
        QCOMPARE(log.entries.size(), 2u);
        QCOMPARE(log.entries[1].result, QString("10.0.0.2"));
    }

    void cancel() {
        TPing ping;
        LookupLog log;
        log.attach(ping);
        ping.CancelDnsLookup(); // nothing pending: nothing reported
        QVERIFY(log.entries.empty());
        ping.DnsLookup(lab::FastName);
        ping.CancelDnsLookup();
        QCOMPARE(log.entries.size(), 1u);
        QCOMPARE(log.entries[0].error, quint16(10004));
        QCOMPARE(log.entries[0].result, QString());
        QTRY_COMPARE_WITH_TIMEOUT(TPing::lookupsInFlight(), 0, lookupsBackMs);
        QCOMPARE(log.entries.size(), 1u); // the cancelled lookup's late answer is ignored
        ping.CancelDnsLookup();
        QCOMPARE(log.entries.size(), 1u);
    }

    void destructionWithPendingLookupIsQuiet() {
        LookupLog log;
        {
            TPing ping;
            log.attach(ping);
            ping.DnsLookup(lab::FastName);
        }
        QTRY_COMPARE_WITH_TIMEOUT(TPing::lookupsInFlight(), 0, lookupsBackMs);
        QVERIFY(log.entries.empty());
    }

    // What the echo client and the ping component both read from a text (see targettexts.h).
    void targetTexts_data() { addTargetTextRows(); }

    void targetTexts() {
        QFETCH(QString, text);
        QFETCH(QString, address);
        TPing ping;
        LookupLog log;
        log.attach(ping);
        ping.DnsLookup(text);
        QTRY_COMPARE(log.entries.size(), 1u);
        QCOMPARE(log.entries[0].result, address);
        QCOMPARE(log.entries[0].error == 0, !address.isEmpty());
    }

    // Lookups replaced before their answer: only the last reports, and every one comes back.
    // Under the leak checker a lookup whose state Qt never frees fails the sanitized run.
    void manyLookupsInARow() {
        TPing ping;
        LookupLog log;
        log.attach(ping);
        for (int i = 0; i < 299; ++i)
            ping.DnsLookup(QStringLiteral("nosuchhost%1.lab").arg(i));
        ping.DnsLookup(lab::FastName);
        QTRY_COMPARE(log.entries.size(), 1u);
        QCOMPARE(log.entries[0].error, quint16(0));
        QCOMPARE(log.entries[0].result, QString(lab::Fast));
        QTRY_COMPARE_WITH_TIMEOUT(TPing::lookupsInFlight(), 0, lookupsBackMs);
        QCOMPARE(log.entries.size(), 1u);
    }

    // Components destroyed with a lookup pending: nothing reaches them, and every lookup
    // comes back all the same (the sanitized run checks that nothing is left over).
    void destroyedWithLookupsPending() {
        LookupLog log;
        for (int i = 0; i < 50; ++i) {
            TPing ping;
            log.attach(ping);
            ping.DnsLookup(QStringLiteral("nosuchhost%1.lab").arg(i));
        }
        QTRY_COMPARE_WITH_TIMEOUT(TPing::lookupsInFlight(), 0, lookupsBackMs);
        QVERIFY(log.entries.empty());
    }

    void forwardsToTheEchoClient() {
        TPing ping;
        ping.SetSize(32);
        ping.SetTimeout(1500);
        QCOMPARE(ping.icmp()->Size(), 32);
        QCOMPARE(ping.icmp()->Timeout(), 1500);
        QStringList events;
        ping.SetOnEchoRequest([&](TICMP *sender) {
            QCOMPARE(sender, ping.icmp());
            events << "request";
        });
        ping.SetOnEchoReply([&](TICMP *sender, int error) {
            QCOMPARE(sender, ping.icmp());
            events << QString("reply %1").arg(error);
        });
        ping.SetOnDisplay([&](TICMP *sender, const QString &msg) {
            QCOMPARE(sender, ping.icmp());
            events << msg;
        });
        QCOMPARE(ping.Ping(), 0);
        QCOMPARE(events, QStringList{"Invalid host address"});

        // The whole chain the window runs: lookup, target, echo.
        events.clear();
        ping.OnDnsLookupDone = [&](TPing *sender, quint16 error) {
            QCOMPARE(sender, &ping);
            QCOMPARE(error, quint16(0));
            sender->SetAddress(sender->DnsResult());
            sender->Ping();
        };
        ping.DnsLookup(lab::FastName);
        QTRY_COMPARE(events, (QStringList{"request", "reply 1"}));
        QCOMPARE(ping.Address(), QString(lab::Fast));
        QCOMPARE(ping.HostIP(), QString(lab::Fast));
        QCOMPARE(ping.Reply().DataSize, std::uint16_t(32));
        QCOMPARE(ping.LastError(), 0);

        // And for a name with only an IPv6 address.
        events.clear();
        ping.DnsLookup(lab::V6OnlyName);
        QTRY_COMPARE(events, (QStringList{"request", "reply 1"}));
        QCOMPARE(ping.Address(), QString(lab::V6OnlyAddress));
        QCOMPARE(ping.HostIP(), QString(lab::V6OnlyAddress));
        QCOMPARE(ping.LastError(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPing)
#include "tst_ping.moc"
