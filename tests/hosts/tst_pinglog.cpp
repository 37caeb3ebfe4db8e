// The ping log's storage: echoes kept compact, their texts held once for all the echoes that
// share them, and given back with the last echo that names them. (Its CSV is tested with the
// other exports in tst_exportimport.)

#include "hosts/pinglog.h"

#include <QBuffer>
#include <QTest>
#include <QTimeZone>

#include <limits>
#include <utility>

namespace {

const qint64 baseMs = 1797235262345LL; // 2026-12-14T08:01:02.345Z

// Texts made afresh for every echo, as the window's echo client formats the address anew for
// each one: equal, but each in its own buffer.
QString fresh(const char *text) {
    return QString::fromLatin1(text);
}

PingLogEntry echo(int i, const QString &name, const QString &address, bool answered = true,
                  quint32 roundTripMs = 31, const QString &result = QStringLiteral("ok")) {
    return {QDateTime::fromMSecsSinceEpoch(baseMs + 6000LL * i, Qt::UTC),
            name,
            address,
            answered,
            roundTripMs,
            result};
}

// What a host list of `hosts` rows logs over `count` echoes: every seventh failed.
PingLogEntry passEcho(int i, int hosts) {
    const int host = i % hosts;
    const bool answered = i % 7 != 0;
    return echo(i, QStringLiteral("server %1").arg(host),
                QStringLiteral("10.0.%1.%2").arg(host / 250).arg(host % 250 + 1), answered,
                quint32(i % 97), answered ? QStringLiteral("ok") : QStringLiteral("Timed out"));
}

void compareEntries(const PingLogEntry &actual, const PingLogEntry &expected) {
    QCOMPARE(actual.when.isValid(), expected.when.isValid());
    if (expected.when.isValid())
        QCOMPARE(actual.when.toMSecsSinceEpoch(), expected.when.toMSecsSinceEpoch());
    QCOMPARE(actual.name, expected.name);
    QCOMPARE(actual.address, expected.address);
    QCOMPARE(actual.answered, expected.answered);
    QCOMPARE(actual.roundTripMs, expected.roundTripMs);
    QCOMPARE(actual.result, expected.result);
}

// Marks an echo without a time in a list of instants.
constexpr qint64 noTime = std::numeric_limits<qint64>::min();

// Instants from `first` on, each the one before moved by a step (noTime: an echo without one,
// the next step goes on from the last instant).
QList<qint64> stepping(qint64 first, const QList<qint64> &steps) {
    QList<qint64> instants{first};
    qint64 last = first;
    for (const qint64 step : steps) {
        if (step == noTime) {
            instants << noTime;
            continue;
        }
        last += step;
        instants << last;
    }
    return instants;
}

// Echo k of a log whose instants are `instants` in turn, over and over (so that the log also
// steps back from the last to the first), with round trips at the edges of what fits a byte or
// two, for one of `hosts` hosts.
PingLogEntry cycledEcho(const QList<qint64> &instants, int hosts, qint64 k) {
    static const quint32 roundTrips[] = {0, 1, 255, 256, 511, 512, PingLog::maxRoundTripMs, 31};
    const qint64 ms = instants[k % instants.size()];
    const int host = int(k % hosts);
    const bool answered = k % 7 != 0;
    return {
        ms == noTime ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC),
        QStringLiteral("server %1").arg(host),
        QStringLiteral("10.%1.%2.%3").arg(host / 62500).arg(host / 250 % 250).arg(host % 250 + 1),
        answered,
        roundTrips[k % std::size(roundTrips)],
        answered ? QStringLiteral("ok") : QStringLiteral("Timed out")};
}

QByteArray csvOf(const PingLog &log) {
    QByteArray csv;
    QBuffer buffer(&csv);
    buffer.open(QIODevice::WriteOnly);
    log.writeCsv(buffer);
    return csv;
}

QByteArray csvLine(const PingLogEntry &e) {
    return (QStringList{isoLocalTime(e.when), e.name, e.address,
                        e.answered ? QString::number(e.roundTripMs) : QString(), e.result}
                .join(',') +
            "\r\n")
        .toUtf8();
}

} // namespace

Q_DECLARE_METATYPE(PingLogEntry)

class TestPingLog : public QObject {
    Q_OBJECT
private slots:
    void echoesShareTheirTexts() {
        // Two hosts in turns; the second one's third and fourth echoes failed.
        PingLog log;
        for (int i = 0; i < 8; ++i) {
            const bool answered = i != 5 && i != 7;
            log.append(echo(i, fresh(i % 2 ? "Frankfurt" : "Game"),
                            fresh(i % 2 ? "10.91.0.11" : "10.91.0.12"), answered, 30,
                            fresh(answered ? "ok" : "Timed out")));
        }
        QCOMPARE(log.size(), qsizetype(8));
        // An echo points at the texts the first echo of its host with its outcome brought.
        for (const auto &[later, first] : {std::pair(2, 0), std::pair(4, 0), std::pair(6, 0),
                                           std::pair(3, 1), std::pair(7, 5)}) {
            const PingLogEntry entry = log.at(later);
            const PingLogEntry firstEntry = log.at(first);
            QCOMPARE(entry.name, firstEntry.name);
            QCOMPARE(entry.name.constData(), firstEntry.name.constData());
            QCOMPARE(entry.address.constData(), firstEntry.address.constData());
            QCOMPARE(entry.result.constData(), firstEntry.result.constData());
        }
        QCOMPARE(log.at(5).result, QStringLiteral("Timed out"));
        QCOMPARE(log.at(5).address, QStringLiteral("10.91.0.11"));
        QVERIFY(log.at(3).result != log.at(5).result);
    }

    void textsGoWithTheirLastEcho() {
        // A name as long as the name field allows: it must not stay behind once unused.
        QString name(32767, QChar(u'x'));
        name.detach();
        PingLog log(3);
        for (int i = 0; i < 3; ++i)
            log.append(echo(i, name, fresh("10.0.0.1")));
        QVERIFY(!name.isDetached()); // the log holds it
        log.append(echo(3, fresh("other"), fresh("10.0.0.2")));
        log.append(echo(4, fresh("other"), fresh("10.0.0.2")));
        QVERIFY(!name.isDetached()); // one echo still names it
        QCOMPARE(log.at(0).name, name);
        log.append(echo(5, fresh("other"), fresh("10.0.0.2")));
        QVERIFY(name.isDetached());
        QCOMPARE(log.dropped(), quint64(3));
        // Named again later, it comes back.
        log.append(echo(6, name, fresh("10.0.0.1")));
        QCOMPARE(log.at(2).name, name);
        QCOMPARE(log.at(0).name, QStringLiteral("other"));
    }

    void keepsWhatWasAppended_data() {
        QTest::addColumn<PingLogEntry>("entry");
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(baseMs, Qt::UTC);
        QTest::newRow("answered") << echo(0, "Game", "10.91.0.12");
        QTest::newRow("failed: its round trip is kept, not written")
            << echo(0, "Game", "10.91.0.12", false, 42, "Timed out");
        QTest::newRow("largest round trip")
            << echo(0, "Game", "10.91.0.12", true, PingLog::maxRoundTripMs);
        QTest::newRow("answered with another result")
            << echo(0, "Game", "10.91.0.12", true, 5, "odd");
        QTest::newRow("empty texts") << PingLogEntry{when, "", "", false, 0, ""};
        QTest::newRow("name as address") << echo(0, "10.91.0.12", "10.91.0.12");
        QTest::newRow("no time") << PingLogEntry{QDateTime(), "Game", "10.91.0.12", true, 1, "ok"};
        QTest::newRow("time in another zone") << PingLogEntry{
            when.toTimeZone(QTimeZone(9 * 3600)), "Game", "10.91.0.12", true, 1, "ok"};
        QTest::newRow("before 1970")
            << PingLogEntry{QDateTime(QDate(1969, 7, 20), QTime(20, 17, 40, 5), Qt::UTC),
                            "Eagle",
                            "10.0.0.1",
                            true,
                            1,
                            "ok"};
    }

    void keepsWhatWasAppended() {
        QFETCH(PingLogEntry, entry);
        PingLog log;
        log.append(echo(-1, "before", "10.0.0.1"));
        log.append(entry);
        log.append(echo(1, "after", "10.0.0.2", false, 0, "Unreachable"));
        QCOMPARE(log.size(), qsizetype(3));
        compareEntries(log.at(1), entry);
        compareEntries(log.at(0), echo(-1, "before", "10.0.0.1"));
        compareEntries(log.at(2), echo(1, "after", "10.0.0.2", false, 0, "Unreachable"));
    }

    // What does not fit an echo's few bytes is kept as the nearest that does; the rest exactly.
    void keepsItsBounds_data() {
        QTest::addColumn<PingLogEntry>("entry");
        QTest::addColumn<PingLogEntry>("kept");
        const auto at = [](qint64 ms, quint32 roundTripMs = 31) {
            return PingLogEntry{QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC),
                                "Game",
                                "10.91.0.12",
                                true,
                                roundTripMs,
                                "ok"};
        };
        const auto same = [](const PingLogEntry &entry) { return std::pair(entry, entry); };
        const auto row = [](const char *name, const std::pair<PingLogEntry, PingLogEntry> &pair) {
            QTest::newRow(name) << pair.first << pair.second;
        };
        const quint32 maxRoundTrip = PingLog::maxRoundTripMs;
        row("the longest wait of an echo", same(at(baseMs, 60000)));
        row("round trip at its limit", same(at(baseMs, maxRoundTrip)));
        row("round trip one over",
            std::pair(at(baseMs, maxRoundTrip + 1), at(baseMs, maxRoundTrip)));
        row("round trip far over", std::pair(at(baseMs, 4294967295u), at(baseMs, maxRoundTrip)));
        row("failed, round trip over",
            std::pair(
                PingLogEntry{QDateTime(), "Game", "10.91.0.12", false, 100000, "Timed out"},
                PingLogEntry{QDateTime(), "Game", "10.91.0.12", false, maxRoundTrip, "Timed out"}));
        row("one ms before 1970", same(at(-1)));
        row("1970", same(at(0)));
        row("a 32-bit boundary", same(at((qint64(1) << 32) - 1)));
        row("just past it", same(at(qint64(1) << 32)));
        row("after 2038", same(at(QDateTime(QDate(2100, 2, 28), QTime(23, 59, 59, 999), Qt::UTC)
                                      .toMSecsSinceEpoch())));
        row("year 1",
            same(at(QDateTime(QDate(1, 1, 1), QTime(0, 0, 0, 1), Qt::UTC).toMSecsSinceEpoch())));
        row("year 6000",
            same(at(
                QDateTime(QDate(6000, 12, 31), QTime(12, 0, 0, 7), Qt::UTC).toMSecsSinceEpoch())));
        row("earliest kept", same(at(PingLog::earliestMs)));
        row("latest kept", same(at(PingLog::latestMs)));
        row("one before the earliest",
            std::pair(at(PingLog::earliestMs - 1), at(PingLog::earliestMs)));
        row("one after the latest", std::pair(at(PingLog::latestMs + 1), at(PingLog::latestMs)));
        row("year 9999",
            std::pair(
                at(QDateTime(QDate(9999, 12, 31), QTime(23, 59), Qt::UTC).toMSecsSinceEpoch()),
                at(PingLog::latestMs)));
        row("year -9999",
            std::pair(at(QDateTime(QDate(-9999, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()),
                      at(PingLog::earliestMs)));
        row("no time", same(PingLogEntry{QDateTime(), "Game", "10.91.0.12", true, 1, "ok"}));
    }

    void keepsItsBounds() {
        QFETCH(PingLogEntry, entry);
        QFETCH(PingLogEntry, kept);
        // Between neighbours whose every field differs: nothing spills over.
        const PingLogEntry before = echo(-1, "before", "10.0.0.1", true, PingLog::maxRoundTripMs);
        const PingLogEntry after{QDateTime(), "after", "10.0.0.2", false, 0, "Unreachable"};
        PingLog log;
        log.append(before);
        log.append(entry);
        log.append(after);
        compareEntries(log.at(0), before);
        compareEntries(log.at(1), kept);
        compareEntries(log.at(2), after);
    }

    void ringKeepsTheLatestInOrder_data() {
        QTest::addColumn<qsizetype>("capacity");
        QTest::addColumn<int>("appended");
        QTest::addColumn<int>("hosts");
        QTest::newRow("not full") << qsizetype(100) << 60 << 7;
        QTest::newRow("round once and a bit") << qsizetype(100) << 160 << 7;
        QTest::newRow("round many times") << qsizetype(10) << 1003 << 3;
        // Kept in blocks: caps and fills on both sides of a block's end.
        QTest::newRow("across blocks") << qsizetype(10000) << 23457 << 1000;
        QTest::newRow("one block exactly") << qsizetype(4096) << 4097 << 13;
    }

    void ringKeepsTheLatestInOrder() {
        QFETCH(qsizetype, capacity);
        QFETCH(int, appended);
        QFETCH(int, hosts);
        PingLog log(capacity);
        for (int i = 0; i < appended; ++i)
            log.append(passEcho(i, hosts));
        const qsizetype kept = qMin<qsizetype>(appended, capacity);
        QCOMPARE(log.size(), kept);
        QCOMPARE(log.dropped(), quint64(appended - kept));
        for (qsizetype i = 0; i < kept; ++i) {
            compareEntries(log.at(i), passEcho(int(appended - kept + i), hosts));
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("at %1").arg(i)));
        }
    }

    // Each echo is coded against the one before; whatever the steps between them, every field
    // comes back, through at() and the export alike, as the log goes round and its oldest
    // blocks are freed while partly pushed out.
    void keepsEverySequence_data() {
        QTest::addColumn<QList<qint64>>("instants");
        QTest::addColumn<int>("hosts");
        QTest::addColumn<qsizetype>("capacity");
        QTest::addColumn<int>("appended");
        const qint64 e = PingLog::earliestMs;
        const qint64 l = PingLog::latestMs;
        // Steps of more than this are kept as the instant itself.
        const qint64 widest = qint64(1) << 39;
        QTest::newRow("passes: ms apart, then 6 s on")
            << stepping(baseMs, {1, 0, 8, 9, -1, 6000, 3, 127, 128, -200, 6000 - 65}) << 13
            << qsizetype(1500) << 5000;
        QTest::newRow("steps at every width, forwards and back")
            << stepping(baseMs, {8, 9, -8, 63, 64, -64, -65, 8191, 8192, -8193, widest - 1, widest,
                                 -widest, -widest - 1, 1LL << 46, -(1LL << 46)})
            << 7 << qsizetype(1500) << 5000;
        QTest::newRow("jumps across the whole range")
            << QList<qint64>{e, l, e, 0, l, l - 1, e + 1, -1, 1, e} << 5 << qsizetype(3000) << 9001;
        QTest::newRow("at the ends")
            << QList<qint64>{e, e, e + 1, e, l, l, l - 1, l} << 3 << qsizetype(100) << 3001;
        QTest::newRow("no time between times")
            << stepping(baseMs, {noTime, 5, noTime, noTime, -3, noTime, 6000}) << 11
            << qsizetype(1100) << 4097;
        QTest::newRow("no time at all") << QList<qint64>{noTime} << 2 << qsizetype(1025) << 2049;
        QTest::newRow("no time after the ends")
            << QList<qint64>{l, noTime, e, noTime, noTime, l} << 2 << qsizetype(1024) << 2500;
        // More than 65,536 texts: indexes of three bytes.
        QTest::newRow("many texts")
            << stepping(baseMs, {1, 2, 3, 6000}) << 70001 << qsizetype(70500) << 140001;
    }

    void keepsEverySequence() {
        QFETCH(QList<qint64>, instants);
        QFETCH(int, hosts);
        QFETCH(qsizetype, capacity);
        QFETCH(int, appended);
        PingLog log(capacity);
        for (int k = 0; k < appended; ++k)
            log.append(cycledEcho(instants, hosts, k));
        const qsizetype kept = qMin<qsizetype>(appended, capacity);
        QCOMPARE(log.size(), kept);
        QCOMPARE(log.dropped(), quint64(appended - kept));
        QByteArray expected;
        if (appended > kept)
            expected = QStringLiteral("# %1 older echoes were dropped: the log keeps the latest %2")
                           .arg(appended - kept)
                           .arg(capacity)
                           .toUtf8() +
                       "\r\n";
        expected += "time,name,address,round_trip_ms,result\r\n";
        for (qsizetype i = 0; i < kept; ++i) {
            const PingLogEntry echo = cycledEcho(instants, hosts, appended - kept + i);
            compareEntries(log.at(i), echo);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("at %1").arg(i)));
            expected += csvLine(echo);
        }
        // From the newest back, too: no reading leans on the one before.
        for (qsizetype i = kept - 1; i >= 0 && !QTest::currentTestFailed(); i -= 97)
            compareEntries(log.at(i), cycledEcho(instants, hosts, appended - kept + i));
        QCOMPARE(csvOf(log), expected);
    }

    // Texts go with the last echo naming them when whole blocks of echoes are pushed out too.
    void textsGoAsTheLogGoesRound() {
        QString name(1000, QChar(u'y'));
        name.detach();
        PingLog log(1500);
        for (int i = 0; i < 1400; ++i)
            log.append(i % 100 == 0 ? echo(i, name, fresh("10.0.0.1")) : passEcho(i, 5));
        // Up to the last echo naming it (1,300), across the end of the first block.
        for (int i = 1400; i < 2800; ++i)
            log.append(passEcho(i, 5));
        QVERIFY(!name.isDetached());
        compareEntries(log.at(0), echo(1300, name, fresh("10.0.0.1")));
        log.append(passEcho(2800, 5));
        QVERIFY(name.isDetached());
        compareEntries(log.at(0), passEcho(1301, 5));
        compareEntries(log.at(1499), passEcho(2800, 5));
    }

    // A log of passes at its cap takes a few bytes an echo; one whose every field is as far
    // from the last as can be, no more than a plain record of its fields.
    void staysSmallAtItsCap_data() {
        QTest::addColumn<int>("hosts");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<double>("bytesPerEcho");
        QTest::newRow("passes of 20 hosts") << 20 << true << 5.0;
        QTest::newRow("passes of 1,000 hosts") << 1000 << true << 5.0;
        QTest::newRow("instants far apart, longest round trips") << 1000 << false << 12.0;
    }

    void staysSmallAtItsCap() {
        QFETCH(int, hosts);
        QFETCH(bool, passes);
        QFETCH(double, bytesPerEcho);
        const QList<qint64> farApart{PingLog::earliestMs, PingLog::latestMs};
        PingLog log;
        for (qint64 k = 0; k < log.capacity() + 5000; ++k) {
            PingLogEntry entry = cycledEcho(farApart, hosts, k);
            if (passes) {
                // A pass every 6 s, its echoes logged 2 ms apart as they come back.
                entry.roundTripMs = quint32(5 + k * 37 % 250);
                entry.when = QDateTime::fromMSecsSinceEpoch(
                    baseMs + 6000 * (k / hosts) + 2 * (k % hosts), Qt::UTC);
            } else {
                entry.roundTripMs = PingLog::maxRoundTripMs;
            }
            log.append(entry);
        }
        QCOMPARE(log.size(), log.capacity());
        const double measured = double(log.echoBytes()) / double(log.size());
        QVERIFY2(measured <= bytesPerEcho, qPrintable(QString::number(measured)));
    }

    void csvOfAWrappedLog() {
        PingLog log(10);
        for (int i = 0; i < 1003; ++i)
            log.append(passEcho(i, 3));
        QByteArray expected = "# 993 older echoes were dropped: the log keeps the latest 10\r\n"
                              "time,name,address,round_trip_ms,result\r\n";
        for (int i = 993; i < 1003; ++i) {
            const PingLogEntry e = passEcho(i, 3);
            expected +=
                (QStringList{isoLocalTime(e.when), e.name, e.address,
                             e.answered ? QString::number(e.roundTripMs) : QString(), e.result}
                     .join(',') +
                 "\r\n")
                    .toUtf8();
        }
        QByteArray csv;
        QBuffer buffer(&csv);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        log.writeCsv(buffer);
        QCOMPARE(csv, expected);
    }
};

QTEST_GUILESS_MAIN(TestPingLog)
#include "tst_pinglog.moc"
