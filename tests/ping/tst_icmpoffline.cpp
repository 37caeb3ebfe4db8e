// The echo client without a network: creation through service tables that fail the way a
// broken system service would, and the request data. Runs once, not once per socket kind.

#include "ping/icmp.h"

#include <QTest>

#include <cerrno>

namespace {

// Stands in for the system echo service. Every member is static because the Library built below
// holds plain function pointers, so each test steers behaviour by setting these fields and reads
// back how often load, unload and close ran.
struct FakeService {
    static inline bool loads = true;
    static inline bool hasAllEntries = true;
    // Returned by create. The "no handle" row passes -1 here and expects EMFILE, so it counts on
    // -1 being echo::invalidHandle.
    static inline echo::Handle handle = 5;
    // These counters only ever grow, so each test zeroes the ones it checks before building a
    // TICMP.
    static inline int loaded = 0, unloaded = 0, closed = 0;

    // Counts the attempt even when it then reports failure, so a failed load still shows up in
    // loaded.
    static bool load() { return ++loaded, loads; }
    static void unload() { ++unloaded; }
    static echo::Handle create() {
        // The error is set only for the invalid handle, so TICMPException can carry it as the
        // service's reason and the other rows see no error.
        if (handle == echo::invalidHandle)
            echo::setLastError(EMFILE);
        return handle;
    }
    static bool close(echo::Handle) { return ++closed, true; }
    static std::uint32_t send(echo::Handle, std::uint32_t, const void *, std::uint16_t,
                              const TIpOptionInformation *, void *, std::uint32_t, std::uint32_t) {
        // Writes no reply and reports zero replies.
        return 0;
    }
    // Only close goes missing when hasAllEntries is false; create and send stay present.
    static echo::Entries resolve() { return {create, hasAllEntries ? close : nullptr, send}; }
    static const echo::Library &library() {
        // Built once and shared by all tests; its entries point at the static functions, so
        // changing the fields above changes behaviour without rebuilding it.
        static const echo::Library library{load, resolve, unload};
        return library;
    }
};

} // namespace

class TestIcmpOffline : public QObject {
    Q_OBJECT
private slots:
    void creationFailures_data() {
        QTest::addColumn<bool>("loads");
        QTest::addColumn<bool>("hasAllEntries");
        QTest::addColumn<int>("handle");
        QTest::addColumn<QString>("message");
        // Expected unload count: 0 when loading failed, so nothing was acquired, and 1 when
        // loading succeeded and a later step failed.
        QTest::addColumn<int>("unloaded");
        QTest::addColumn<int>("systemError");
        QTest::newRow("service missing")
            << false << true << 5 << "Unable to register icmp.dll" << 0 << 0;
        QTest::newRow("entry missing")
            << true << false << 5 << "Error loading dll functions" << 1 << 0;
        // The service's own reason comes along, for the user to be told what to change.
        QTest::newRow("no handle")
            << true << true << -1 << "Unable to get ping handle" << 1 << EMFILE;
    }

    void creationFailures() {
        QFETCH(bool, loads);
        QFETCH(bool, hasAllEntries);
        QFETCH(int, handle);
        QFETCH(QString, message);
        QFETCH(int, unloaded);
        QFETCH(int, systemError);
        // Clears any error left by an earlier row, so rows expecting systemError 0 cannot pick up
        // a stale EMFILE.
        echo::setLastError(0);
        FakeService::loads = loads;
        FakeService::hasAllEntries = hasAllEntries;
        FakeService::handle = handle;
        FakeService::unloaded = FakeService::closed = 0;
        try {
            TICMP icmp(FakeService::library());
            QFAIL("creation should have failed");
        } catch (const TICMPException &e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
            QCOMPARE(e.systemError(), systemError);
            // The text is empty when there is no system error, and otherwise it is the platform's
            // message for that code.
            QCOMPARE(e.systemErrorText(), systemError ? qt_error_string(systemError) : QString());
        }
        // What was acquired before the failure is given back, and nothing more.
        QCOMPARE(FakeService::unloaded, unloaded);
        // No row reaches a valid handle, so nothing may be closed.
        QCOMPARE(FakeService::closed, 0);
    }

    void destructionReleasesHandleAndService() {
        // Every switch is set again because creationFailures may have left loads false or the
        // handle invalid.
        FakeService::loads = FakeService::hasAllEntries = true;
        FakeService::handle = 5;
        FakeService::unloaded = FakeService::closed = 0;
        { TICMP icmp(FakeService::library()); }
        QCOMPARE(FakeService::closed, 1);
        QCOMPARE(FakeService::unloaded, 1);
    }

    // A service without the IPv6 entry has no IPv6: an IPv6 target is unreachable through it,
    // reported like any failed echo, and no exception.
    void serviceWithoutIpv6() {
        FakeService::loads = FakeService::hasAllEntries = true;
        FakeService::handle = 5;
        TICMP icmp(FakeService::library());
        // HostIP must return the target exactly as it was given.
        icmp.SetAddress("fd5a:1::10");
        QCOMPARE(icmp.HostIP(), QString("fd5a:1::10"));
        int reported = -1;
        icmp.OnEchoReply = [&](TICMP *, int replies) { reported = replies; };
        // Ping returns 0 replies, and OnEchoReply still fires with that 0, as it would for any
        // failed echo.
        QCOMPARE(icmp.Ping(), 0);
        QCOMPARE(reported, 0);
        // Both the client's error and the reply's status carry the code that status_data in the
        // packet tests gives to a net unreachable.
        QCOMPARE(icmp.LastError(), 11002);
        QCOMPARE(int(icmp.Reply().Status), 11002);
    }

    void requestData_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("expected");
        // requestData(45) serves as the whole text. The 56-byte row expects that text plus 11
        // spaces, so sizes past 45 are padded with spaces, and smaller sizes cut the text.
        const QByteArray sentence = TICMP::requestData(45);
        QTest::newRow("shorter than the sentence") << 10 << sentence.left(10);
        QTest::newRow("default size") << 56 << sentence + QByteArray(11, ' ');
        QTest::newRow("empty") << 0 << QByteArray();
    }

    void requestData() {
        QFETCH(int, size);
        QFETCH(QByteArray, expected);
        QCOMPARE(TICMP::requestData(size), expected);
        // The 45-byte result has no run of two spaces, so it is not already padded, which the
        // "default size" split relies on.
        QVERIFY(!TICMP::requestData(45).contains("  "));
    }
};

QTEST_GUILESS_MAIN(TestIcmpOffline)
#include "tst_icmpoffline.moc"
