// Export and import through real files: the ping log as CSV, the host list as text, and the
// safe save both go through.

#include "hosts/hostlistfile.h"
#include "hosts/pinglog.h"
#include "hosts/savefile.h"
#include "ping/hosttext.h"
#include "tests/support/files.h"
#include "tests/support/smallfs.h"
#include "tests/support/timezone.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <ctime>
#include <optional>
#include <stdexcept>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Tests the ping log's CSV export, the host list's text export and import, and the save routine
// both go through, by writing real files into temporary folders and comparing their bytes. Every
// CSV check builds a PingLog from echo() entries and reads it back through csvFile(), which passes
// writeCsv to saveFileAtomically, so each CSV row also goes through the save. Host list checks run
// the other way: formatHostList output is saved, read back with readHostListFile and parsed with
// parseHostList, and the two describe() overloads flatten hosts and errors to text so a failed
// QCOMPARE prints a readable difference. initTestCase sets one fixed-offset zone, and each test
// that switches zones sets it back, so expected times depend only on baseMs. The metatype
// declarations let lists of ListedHost and HostListError serve as QTest data columns.
Q_DECLARE_METATYPE(ListedHost)
Q_DECLARE_METATYPE(HostListError)

namespace {

// All times below are in this zone unless a test says otherwise: a fixed offset with no
// summer time, so no row depends on the date the tests run.
const QByteArray testZone = QByteArrayLiteral("<+01>-1");
// 2026-12-14T08:01:02.345Z, 09:01:02.345 in the test zone.
const qint64 baseMs = 1797235262345LL;
// baseMs written in testZone. It is the first field of every row that echo() builds, so it must
// change whenever baseMs or testZone does.
const QByteArray baseTimeText = QByteArrayLiteral("2026-12-14T09:01:02.345+01:00");
// The header row every export starts with, after the dropped-echoes comment when there is one. It
// ends in CR LF like every row.
const QByteArray csvHeader = QByteArrayLiteral("time,name,address,round_trip_ms,result\r\n");

PingLogEntry echo(const QString &name, const QString &address = QStringLiteral("192.0.2.10"),
                  bool answered = true, quint32 roundTripMs = 31,
                  const QString &result = QStringLiteral("ok"), qint64 offsetMs = 0) {
    // The time is given in UTC, so the local offset in a row comes from the export's own
    // conversion and not from the entry. The braced fields follow PingLogEntry's member order.
    return {QDateTime::fromMSecsSinceEpoch(baseMs + offsetMs, Qt::UTC),
            name,
            address,
            answered,
            roundTripMs,
            result};
}

// One bracketed line per host, as address|name|date. The brackets make spaces at the edges of a
// name visible, and an empty list gives an empty string.
QString describe(const QList<ListedHost> &hosts) {
    QStringList lines;
    for (const ListedHost &host : hosts)
        lines << QStringLiteral("[%1|%2|%3]").arg(host.address, host.name, host.dateAdded);
    return lines.join(u'\n');
}

// One line per error, as "line: [shown text] reason". An empty list gives an empty string, which
// is what tests compare against to assert that no errors occurred.
QString describe(const QList<HostListError> &errors) {
    QStringList lines;
    for (const HostListError &error : errors)
        lines << QStringLiteral("%1: [%2] %3").arg(error.line).arg(error.text, error.reason);
    return lines.join(u'\n');
}

// A row name that prints on one line: control and non-ASCII bytes as \xNN.
QByteArray printable(const QByteArray &bytes) {
    QByteArray text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x20 and from 0x7f up are escaped one by one, so each byte of a multi-byte
        // UTF-8 character shows on its own. For example a tab, 9, becomes number(9, 16) = "9",
        // padded to "\x09".
        if (byte < 0x20 || byte >= 0x7f)
            text += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
        else
            text += c;
    }
    return text;
}

// Runs the action and returns what() of any std::runtime_error it throws, or an empty string when
// nothing is thrown. Exceptions of any other type propagate to the caller. An error whose text is
// empty therefore looks the same as success.
QString messageOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const std::runtime_error &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

} // namespace

class TestExportImport : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Held in an optional so it is created only after the temporary folder is checked, and
    // released in cleanupTestCase while the test object still exists.
    std::optional<ScopedTimeZone> m_zone;
    // Only ever incremented, so freshPath never hands out the same name twice in one run.
    int m_fileCount = 0;

    // A new file name in the temporary folder for each use.
    QString freshPath(const QString &suffix) {
        // For example, the first call with "csv" gives file1.csv and a later call with "txt" gives
        // file2.txt. The counter is shared across suffixes.
        return m_dir.filePath(QStringLiteral("file%1.%2").arg(++m_fileCount).arg(suffix));
    }

    // The log as it lands on disk.
    QByteArray csvFile(const PingLog &log) {
        // Every call writes a new file, so a failing test leaves each export it made on disk to
        // inspect.
        const QString path = freshPath(QStringLiteral("csv"));
        // Goes through saveFileAtomically rather than a plain QFile, so every CSV check also
        // exercises the save routine.
        saveFileAtomically(path, [&log](QIODevice &out) { log.writeCsv(out); });
        // The bytes read back from disk are exactly what writeCsv produced; nothing in between
        // changes them.
        return fileBytes(path);
    }

private slots:
    void initTestCase() {
        // Without a valid folder every path handed out by freshPath would point nowhere.
        QVERIFY(m_dir.isValid());
        // Set once, before the first test function runs. Tests that switch zones call
        // ScopedTimeZone::set(testZone) afterwards to return to it.
        m_zone.emplace(testZone);
    }

    // Releases the zone guard before the test object is destroyed.
    void cleanupTestCase() { m_zone.reset(); }

    // ---- The ping log's CSV --------------------------------------------------------------

    void csvQuotesWhatNeedsIt_data() {
        // Each row gives a host name and the exact bytes expected for its CSV field.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("plain") << "EU 1" << QByteArray("EU 1");
        QTest::newRow("comma") << "Frag, Inc" << QByteArray("\"Frag, Inc\"");
        QTest::newRow("quotes") << "The \"Best\" one" << QByteArray("\"The \"\"Best\"\" one\"");
        // A single quote is doubled and then wrapped in quotes, so one character becomes four
        // bytes.
        QTest::newRow("only a quote") << "\"" << QByteArray("\"\"\"\"");
        // A carriage return on its own is enough to make the field quoted, even though nothing
        // inside needs doubling.
        QTest::newRow("carriage return") << "a\rb" << QByteArray("\"a\rb\"");
        QTest::newRow("line feed") << "a\nb" << QByteArray("\"a\nb\"");
        QTest::newRow("CRLF at the end") << "ab\r\n" << QByteArray("\"ab\r\n\"");
        QTest::newRow("everything") << "a,\"b\"\r\nc" << QByteArray("\"a,\"\"b\"\"\r\nc\"");
        QTest::newRow("non-Latin") << "Сервер 東京" << QString("Сервер 東京").toUtf8();
        QTest::newRow("outside the BMP") << "🎮 Arena" << QString("🎮 Arena").toUtf8();
        QTest::newRow("empty") << "" << QByteArray();
        // Spaces belong to the field (RFC 4180); they need no quotes.
        QTest::newRow("spaces at the edges") << "  spaced  " << QByteArray("  spaced  ");
        // Only commas, quotes and line ends force quoting, so a semicolon or a tab inside a name
        // leaves the field bare.
        QTest::newRow("semicolon") << "a;b" << QByteArray("a;b");
        QTest::newRow("tab") << "a\tb" << QByteArray("a\tb");
        // A cell a spreadsheet would run as a formula is made text by an apostrophe.
        QTest::newRow("formula") << "=HYPERLINK(\"http://x\")"
                                 << QByteArray("\"'=HYPERLINK(\"\"http://x\"\")\"");
        // A leading plus sign gets the apostrophe but no quotes, since nothing in the field needs
        // quoting.
        QTest::newRow("plus") << "+1 555" << QByteArray("'+1 555");
        QTest::newRow("minus") << "-2+3" << QByteArray("'-2+3");
        QTest::newRow("at") << "@SUM(A1)" << QByteArray("'@SUM(A1)");
        // A leading tab counts as a formula start, like =, +, - and @.
        QTest::newRow("leading tab") << "\t=1" << QByteArray("'\t=1");
        // The apostrophe goes in first, and the carriage return then forces quotes around the
        // whole field, apostrophe included.
        QTest::newRow("leading carriage return") << "\r=1" << QByteArray("\"'\r=1\"");
        // Only the first character matters; an equals sign later in the name is left alone.
        QTest::newRow("equals sign inside") << "a=b" << QByteArray("a=b");
        // A name that already starts with an apostrophe is written unchanged, without a second
        // one.
        QTest::newRow("apostrophe already") << "'=1" << QByteArray("'=1");
    }

    void csvQuotesWhatNeedsIt() {
        QFETCH(QString, name);
        QFETCH(QByteArray, field);
        PingLog log;
        log.append(echo(name));
        // The name's field sits between the time and the default address, round-trip time and
        // result that echo() supplies.
        QCOMPARE(csvFile(log), csvHeader + baseTimeText + ',' + field + ",192.0.2.10,31,ok\r\n");
    }

    void csvRoundTripAndResult_data() {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<uint>("roundTripMs");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QByteArray>("tail");
        // Each row sets the answered flag, the round-trip time and the result text, and gives the
        // expected last two fields of the row.
        QTest::newRow("answered") << true << 31u << "ok" << QByteArray("31,ok");
        QTest::newRow("under a millisecond") << true << 0u << "ok" << QByteArray("0,ok");
        // 65535 is the largest time written as it is.
        QTest::newRow("largest") << true << 65535u << "ok" << QByteArray("65535,ok");
        // Longer than any echo waits: kept as the largest.
        QTest::newRow("over the largest") << true << 4294967295u << "ok" << QByteArray("65535,ok");
        // A failed echo has no round-trip time, whatever the reply record held.
        QTest::newRow("timed out") << false << 42u << "Timed out" << QByteArray(",Timed out");
        // Like the timed-out row, a failed echo leaves the round-trip field empty and keeps the
        // result text.
        QTest::newRow("unreachable") << false << 0u << "Unreachable" << QByteArray(",Unreachable");
        QTest::newRow("no reply") << false << 0u << "No reply" << QByteArray(",No reply");
    }

    void csvRoundTripAndResult() {
        QFETCH(bool, answered);
        QFETCH(uint, roundTripMs);
        QFETCH(QString, result);
        QFETCH(QByteArray, tail);
        PingLog log;
        log.append(echo(QStringLiteral("Host"), QStringLiteral("10.0.0.1"), answered, roundTripMs,
                        result));
        // Only the tail differs between rows; the time, name and address are the same for all of
        // them.
        QCOMPARE(csvFile(log), csvHeader + baseTimeText + ",Host,10.0.0.1," + tail + "\r\n");
    }

    void csvHasEveryEchoInOrder() {
        PingLog log;
        // Offsets of 0, 6000 and 12001 ms give local times 09:01:02.345, 09:01:08.345 and
        // 09:01:14.346. The last row shows that milliseconds are carried through.
        log.append(echo(QStringLiteral("A"), QStringLiteral("10.0.0.1"), true, 12, "ok", 0));
        log.append(
            echo(QStringLiteral("B"), QStringLiteral("10.0.0.2"), false, 0, "Timed out", 6000));
        log.append(echo(QStringLiteral("A"), QStringLiteral("10.0.0.1"), true, 14, "ok", 12001));
        const QByteArray expected = csvHeader +
                                    "2026-12-14T09:01:02.345+01:00,A,10.0.0.1,12,ok\r\n"
                                    "2026-12-14T09:01:08.345+01:00,B,10.0.0.2,,Timed out\r\n"
                                    "2026-12-14T09:01:14.346+01:00,A,10.0.0.1,14,ok\r\n";
        // Rows follow append order, and the same name and address may appear more than once.
        const QByteArray csv = csvFile(log);
        QCOMPARE(csv, expected);
        // The export starts with the header itself, with no UTF-8 byte order mark in front.
        QVERIFY(!csv.startsWith("\xEF\xBB\xBF"));
    }

    // Nothing was dropped, so there is no comment line, only the header.
    void csvOfAnEmptyLogIsTheHeader() { QCOMPARE(csvFile(PingLog()), csvHeader); }

    void capKeepsTheLatest_data() {
        QTest::addColumn<qsizetype>("capacity");
        QTest::addColumn<int>("appended");
        QTest::addColumn<QByteArray>("comment");
        // Each row gives the requested capacity, how many echoes to append, and the comment line
        // expected above the header (empty when nothing is dropped).
        QTest::newRow("empty") << qsizetype(3) << 0 << QByteArray();
        QTest::newRow("below the cap") << qsizetype(3) << 2 << QByteArray();
        QTest::newRow("at the cap") << qsizetype(3) << 3 << QByteArray();
        // Four echoes into three places drop one, and the singular "echo was" is used.
        QTest::newRow("one over") << qsizetype(3) << 4
                                  << QByteArray("# 1 older echo was dropped: the log keeps the "
                                                "latest 3\r\n");
        // Seven into three drop four, and the plural "echoes were" is used.
        QTest::newRow("twice round") << qsizetype(3) << 7
                                     << QByteArray("# 4 older echoes were dropped: the log "
                                                   "keeps the latest 3\r\n");
        QTest::newRow("a cap of one") << qsizetype(1) << 5
                                      << QByteArray("# 4 older echoes were dropped: the log "
                                                    "keeps the latest 1\r\n");
        // A requested capacity of 0 acts as 1, and the comment names that effective capacity.
        QTest::newRow("no cap below one") << qsizetype(0) << 2
                                          << QByteArray("# 1 older echo was dropped: the log "
                                                        "keeps the latest 1\r\n");
        // Appending 200001 entries exercises the default capacity itself; the message shows it as
        // 200000.
        QTest::newRow("the default cap, one over")
            << PingLog::defaultCapacity << int(PingLog::defaultCapacity + 1)
            << QByteArray("# 1 older echo was dropped: the log keeps the latest 200000\r\n");
    }

    void capKeepsTheLatest() {
        QFETCH(qsizetype, capacity);
        QFETCH(int, appended);
        QFETCH(QByteArray, comment);
        PingLog log(capacity);
        for (int i = 1; i <= appended; ++i)
            log.append(echo(QStringLiteral("e%1").arg(i)));
        // Uses log.capacity() and not the requested value, so the zero-capacity row expects one
        // entry kept out of two.
        const qsizetype kept = qMin<qsizetype>(appended, log.capacity());
        QCOMPARE(log.size(), kept);
        // Every entry that fell out is counted, however many times the log has wrapped.
        QCOMPARE(log.dropped(), quint64(appended - kept));
        // The kept entries are the newest, oldest first. With a capacity of 3 and 7 appended, that
        // is e5, e6 and e7.
        for (qsizetype i = 0; i < kept; ++i)
            QCOMPARE(log.at(i).name, QStringLiteral("e%1").arg(appended - kept + 1 + i));

        // The dropped-entries comment, when present, comes before the header.
        const QByteArray csv = csvFile(log);
        QVERIFY(csv.startsWith(comment + csvHeader));
        const QList<QByteArray> rows =
            csv.sliced(comment.size() + csvHeader.size()).split('\n').sliced(0, kept);
        // One line feed for each kept row, one for the header and one for the comment when there
        // is one.
        QCOMPARE(csv.count('\n'), kept + 1 + (comment.isEmpty() ? 0 : 1));
        for (qsizetype i = 0; i < kept; ++i) {
            const QByteArray name = "e" + QByteArray::number(appended - kept + 1 + i);
            // The rows carry the names of the newest entries. The CR is there because CR LF was
            // split on the line feed only.
            QCOMPARE(rows[i], baseTimeText + ',' + name + ",192.0.2.10,31,ok\r");
        }
    }

    // writeCsv must report a device that refuses to write by throwing, rather than returning as if
    // the export had worked.
    void writeCsvReportsAFailingDevice() {
        PingLog log;
        log.append(echo(QStringLiteral("A")));
        QByteArray bytes;
        // A read-only QBuffer makes every write return -1.
        QBuffer readOnly(&bytes);
        QVERIFY(readOnly.open(QIODevice::ReadOnly));
        // Qt prints a warning for a write to a read-only device, and ignoreMessage keeps that
        // warning from failing the test.
        QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): ReadOnly device");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, log.writeCsv(readOnly));
    }

    void timeIsLocalWithItsOffset_data() {
        // The zones are POSIX TZ strings, whose sign is the reverse of the written offset:
        // "<+01>-1" is one hour east of UTC.
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("expected");
        const QDateTime base = QDateTime::fromMSecsSinceEpoch(baseMs, Qt::UTC);
        // 08:01:02.345 UTC plus one hour gives 09:01:02.345+01:00.
        QTest::newRow("east of UTC") << testZone << base << "2026-12-14T09:01:02.345+01:00";
        // A zero offset is written as one, not as "Z".
        QTest::newRow("UTC") << QByteArray("UTC0") << base << "2026-12-14T08:01:02.345+00:00";
        // 08:01 UTC minus 3:30 gives 04:31, and the offset keeps its minutes.
        QTest::newRow("west, half hours")
            << QByteArray("<-0330>3:30") << base << "2026-12-14T04:31:02.345-03:30";
        // 08:01 UTC plus 5:45 gives 13:46.
        QTest::newRow("east, quarter hours")
            << QByteArray("<+0545>-5:45") << base << "2026-12-14T13:46:02.345+05:45";
        // 08:01 UTC minus ten hours falls on the previous day, 22:01 on the 13th.
        QTest::newRow("the day before")
            << QByteArray("<-10>10") << base << "2026-12-13T22:01:02.345-10:00";
        const QByteArray europe("CET-1CEST,M3.5.0,M10.5.0/3");
        // In January the rule gives standard time, so 10:00 UTC becomes 11:00+01:00.
        QTest::newRow("winter time")
            << europe << QDateTime(QDate(2026, 1, 15), QTime(10, 0), Qt::UTC)
            << "2026-01-15T11:00:00.000+01:00";
        // In July the same zone is in summer time, so 10:00 UTC becomes 12:00+02:00.
        QTest::newRow("summer time")
            << europe << QDateTime(QDate(2026, 7, 1), QTime(10, 0), Qt::UTC)
            << "2026-07-01T12:00:00.000+02:00";
        // Whatever zone a time comes in, it is written in the computer's own.
        QTest::newRow("given with another offset")
            << testZone << QDateTime(QDate(2026, 12, 14), QTime(17, 1, 2, 345), QTimeZone(9 * 3600))
            << "2026-12-14T09:01:02.345+01:00";
        // An invalid time gives an empty string rather than a made-up date.
        QTest::newRow("invalid") << testZone << QDateTime() << "";
    }

    void timeIsLocalWithItsOffset() {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, when);
        QFETCH(QString, expected);
        // The zone is switched only around the call.
        ScopedTimeZone::set(zone);
        const QString text = isoLocalTime(when);
        // The test zone is restored before QCOMPARE, because a failing QCOMPARE returns from the
        // function and would otherwise leave the other zone in place for the tests that follow.
        ScopedTimeZone::set(testZone);
        QCOMPARE(text, expected);
    }

    // The export looks the offset up once a quarter hour: a clock change must still show on
    // the first echo after it, wherever in the quarter hour it falls.
    void csvTimesAcrossAClockChange_data() {
        // Each row gives a zone rule, a UTC starting time, offsets in seconds from it, and the
        // local time expected for each entry.
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("start"); // UTC
        QTest::addColumn<QList<int>>("secondsAfter");
        QTest::addColumn<QStringList>("expected");
        // One entry a quarter hour before the change, entries one second either side of it, and
        // two straddling the next quarter hour.
        const QList<int> around = {-900, -1, 0, 1, 899, 900};
        // The change happens at 01:00 UTC. 900 s before is 01:45+01:00, and the change itself
        // jumps to 03:00+02:00.
        QTest::newRow("summer time starts")
            << QByteArray("CET-1CEST,M3.5.0,M10.5.0/3")
            << QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC) << around
            << QStringList{"2026-03-29T01:45:00.000+01:00", "2026-03-29T01:59:59.000+01:00",
                           "2026-03-29T03:00:00.000+02:00", "2026-03-29T03:00:01.000+02:00",
                           "2026-03-29T03:14:59.000+02:00", "2026-03-29T03:15:00.000+02:00"};
        // At 01:00 UTC local time goes back from 03:00+02:00 to 02:00+01:00, so 02:59:59 is
        // followed by 02:00:00.
        QTest::newRow("summer time ends")
            << QByteArray("CET-1CEST,M3.5.0,M10.5.0/3")
            << QDateTime(QDate(2026, 10, 25), QTime(1, 0), Qt::UTC) << around
            << QStringList{"2026-10-25T02:45:00.000+02:00", "2026-10-25T02:59:59.000+02:00",
                           "2026-10-25T02:00:00.000+01:00", "2026-10-25T02:00:01.000+01:00",
                           "2026-10-25T02:14:59.000+01:00", "2026-10-25T02:15:00.000+01:00"};
        // 02:07 local is 01:07 UTC, seven minutes into a quarter hour.
        QTest::newRow("inside a quarter hour")
            << QByteArray("CET-1CEST,M3.5.0/2:07,M10.5.0/3")
            << QDateTime(QDate(2026, 3, 29), QTime(1, 7), Qt::UTC)
            << QList<int>{-420, -1, 0, 1, 479, 480}
            << QStringList{"2026-03-29T02:00:00.000+01:00", "2026-03-29T02:06:59.000+01:00",
                           "2026-03-29T03:07:00.000+02:00", "2026-03-29T03:07:01.000+02:00",
                           "2026-03-29T03:14:59.000+02:00", "2026-03-29T03:15:00.000+02:00"};
    }

    void csvTimesAcrossAClockChange() {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, start);
        QFETCH(QList<int>, secondsAfter);
        QFETCH(QStringList, expected);
        PingLog log;
        for (const int seconds : secondsAfter)
            log.append({start.addSecs(seconds), "A", "10.0.0.1", true, 5, "ok"});
        ScopedTimeZone::set(zone);
        // The export runs under the row's zone, so every offset it writes is that zone's.
        const QByteArray csv = csvFile(log);
        ScopedTimeZone::set(testZone);
        QStringList times;
        // sliced(1) skips the header. There is no comment line because six entries are far below
        // the default capacity.
        for (const QByteArray &row : csv.split('\n').sliced(1)) {
            // The empty piece after the final line feed is skipped.
            if (!row.isEmpty())
                times << QString::fromUtf8(row.left(row.indexOf(',')));
        }
        QCOMPARE(times, expected);
    }

    // ---- Saving without half-written files ------------------------------------------------

    void saveWritesAndReplaces() {
        const QString path = freshPath(QStringLiteral("txt"));
        // Taken before the first save, so the final comparison shows exactly what the saves added.
        const QStringList before = folderEntries(m_dir.path());
        // The first save creates the file.
        saveFileAtomically(path, [](QIODevice &out) { out.write("first"); });
        QCOMPARE(fileBytes(path), QByteArray("first"));
        // The second save replaces the file's whole content rather than appending to it.
        saveFileAtomically(path, [](QIODevice &out) { out.write("second"); });
        QCOMPARE(fileBytes(path), QByteArray("second"));
        // Exactly one entry is added, the target itself, so no temporary or backup file is left
        // behind. The expected list is sorted to match folderEntries.
        QStringList expected = before + QStringList{QFileInfo(path).fileName()};
        expected.sort();
        QCOMPARE(folderEntries(m_dir.path()), expected);
    }

    void saveToAnUnwritablePathFails_data() {
        QTest::addColumn<QString>("where");
        // Tests run as root, so permission bits stop nothing: these fail for everyone.
        QTest::newRow("under a regular file") << "plain.txt/out.csv";
        QTest::newRow("in a missing folder") << "missing/out.csv";
        // The target name is an existing folder.
        QTest::newRow("onto a folder") << "folder";
        // An empty path, which has its own message.
        QTest::newRow("no name") << "";
    }

    void saveToAnUnwritablePathFails() {
        QFETCH(QString, where);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A file and a folder whose contents must come through the failed save untouched.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("plain.txt")), "keep"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        const QStringList before = folderEntries(dir.path());
        // The "no name" row passes an empty path as it is, instead of joining it onto the folder.
        const QString path = where.isEmpty() ? QString() : dir.filePath(where);
        // Whatever lands in the current folder (a temporary file for a path without a folder)
        // lands in the temporary one.
        const QString previousCurrent = QDir::currentPath();
        // Switching to the throwaway folder means anything created relative to the current folder
        // cannot reach the real one.
        QVERIFY(QDir::setCurrent(dir.path()));

        bool called = false;
        const QString message = messageOf([&] {
            saveFileAtomically(path, [&called](QIODevice &out) {
                called = true;
                out.write("data");
            });
        });
        // Restored before any check, since a failed check returns from the function at once.
        QVERIFY(QDir::setCurrent(previousCurrent));
        if (path.isEmpty()) {
            // An empty path has a fixed message, with no path and no system reason.
            QCOMPARE(message, QStringLiteral("Cannot write a file without a name"));
        } else {
            // Any other failure names the path and adds a reason after the colon; the test
            // requires only that the reason is not empty.
            const QString start = QStringLiteral("Cannot write %1: ").arg(path);
            QVERIFY2(message.startsWith(start), qPrintable(message));
            QVERIFY2(message.size() > start.size(), "the reason is missing");
        }
        // The save fails before the write callback is ever invoked.
        QVERIFY(!called);
        // No temporary file is left in the folder, and nothing is created inside the folder that
        // was the target.
        QCOMPARE(folderEntries(dir.path()), before);
        QCOMPARE(folderEntries(dir.filePath(QStringLiteral("folder"))), QStringList());
        QCOMPARE(fileBytes(dir.filePath(QStringLiteral("plain.txt"))), QByteArray("keep"));
    }

    void aFailedWriteKeepsTheOldFile_data() {
        // Each row says whether a file already exists at the path before the failed save.
        QTest::addColumn<bool>("existing");
        QTest::newRow("over an existing file") << true;
        QTest::newRow("no file before") << false;
    }

    void aFailedWriteKeepsTheOldFile() {
        QFETCH(bool, existing);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("hosts.txt"));
        if (existing)
            QVERIFY(writeFile(path, "old content\n"));
        const QStringList before = folderEntries(dir.path());

        const QString message = messageOf([&] {
            saveFileAtomically(path, [](QIODevice &out) {
                // Part of the new content is written before the callback throws, so the test shows
                // that partial bytes never reach the target.
                out.write("half of the new con");
                throw std::runtime_error("the disk is full");
            });
        });
        // The callback's own error text follows "Cannot write <path>: " unchanged.
        QCOMPARE(message, QStringLiteral("Cannot write %1: the disk is full").arg(path));
        // The partial temporary file is removed, and when there was no file before, none is
        // created.
        QCOMPARE(folderEntries(dir.path()), before);
        if (existing)
            QCOMPARE(fileBytes(path), QByteArray("old content\n"));
    }

    // An exception that is not an error message passes through unchanged, still saving nothing.
    void otherExceptionsPassThrough() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("hosts.txt"));
        QVERIFY(writeFile(path, "old content\n"));
        // An int is not a std::runtime_error, so it must reach the caller as it was thrown.
        QVERIFY_THROWS_EXCEPTION(int, saveFileAtomically(path, [](QIODevice &out) {
                                     out.write("new");
                                     throw 42;
                                 }));
        // Even when the exception passes through, the temporary file is removed.
        QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("hosts.txt")});
        QCOMPARE(fileBytes(path), QByteArray("old content\n"));
    }

    // A disk that fills up half-way: the bytes that fit are taken, the rest fails. Small writes
    // wait in a buffer and fail only when it is emptied at the end.
    void aFullDiskIsReported_data() {
        QTest::addColumn<QList<int>>("writes"); // the sizes of the writes, in order
        QTest::addColumn<bool>("existing");
        // 9674 bytes in a single write, more than the small filesystem takes.
        QTest::newRow("one small write") << QList<int>{9674} << false;
        QTest::newRow("one write larger than the buffer") << QList<int>{100000} << false;
        // 200 writes of 60 bytes each, 12000 bytes in all.
        QTest::newRow("many small writes") << QList<int>(200, 60) << false;
        QTest::newRow("over an existing file") << QList<int>{9674} << true;
        // Two 64 KiB writes over an existing file, which must survive them.
        QTest::newRow("over an existing file, large") << QList<int>{64 * 1024, 64 * 1024} << true;
    }

    void aFullDiskIsReported() {
        QFETCH(QList<int>, writes);
        QFETCH(bool, existing);
        // A filesystem made for this test so it can fill up; where it cannot be mounted the test
        // skips.
        const SmallFilesystem disk(8 * 1024);
        if (!disk.isMounted())
            QSKIP("needs a filesystem of its own: run as root through tests/netlab/lab.sh");
        const QString path = disk.filePath(QStringLiteral("hosts.txt"));
        if (existing)
            QVERIFY(writeFile(path, "old content\n"));
        const QStringList before = folderEntries(disk.path());

        const QString message = messageOf([&] {
            saveFileAtomically(path, [&writes](QIODevice &out) {
                // A short write is turned into a runtime_error carrying the device's own error
                // text, so it fails the save like any other error.
                for (const int size : writes) {
                    if (out.write(QByteArray(size, 'x')) != size)
                        throw std::runtime_error(out.errorString().toStdString());
                }
            });
        });
        // Whichever write runs out of space, the buffered one or one flushed at the end, the
        // message carries the system's text for a full disk.
        QCOMPARE(message, QStringLiteral("Cannot write %1: No space left on device").arg(path));
        // The failed save leaves no partial file on the full filesystem.
        QCOMPARE(folderEntries(disk.path()), before);
        if (existing)
            QCOMPARE(fileBytes(path), QByteArray("old content\n"));
    }

    // A name as long as a name may be (255 bytes) is replaced as any other: the temporary file
    // beside it has a short name of its own.
    void longNamesAreReplaced_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bytes");
        // 245 letters plus ".txt" make 249 bytes.
        QTest::newRow("249 bytes") << QString(245, u'n') + ".txt" << 249;
        // 251 letters plus ".txt" make 255 bytes, the longest name allowed.
        QTest::newRow("255 bytes") << QString(251, u'n') + ".txt" << 255;
        // é takes two bytes in UTF-8, so 125 of them plus "n.txt" also make 255.
        QTest::newRow("255 bytes of UTF-8") << QString(125, u'é') + "n.txt" << 255;
    }

    void longNamesAreReplaced() {
        QFETCH(QString, name);
        QFETCH(int, bytes);
        // Checks that the row really has the byte length it claims before saving under that name.
        QCOMPARE(QFile::encodeName(name).size(), bytes);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(name);
        // The first pass creates the file and the second replaces it, so both paths through the
        // save handle the long name.
        for (const QByteArray &content : {QByteArray("first\n"), QByteArray("second\n")}) {
            saveFileAtomically(path, [&content](QIODevice &out) { out.write(content); });
            QCOMPARE(fileBytes(path), content);
            // After each save only the long name remains in the folder, with no temporary file
            // beside it.
            QCOMPARE(folderEntries(dir.path()), QStringList{name});
        }
    }

    // A link is written through, but not one the kernel's fs.protected_symlinks would refuse:
    // another user's link in a sticky folder that everyone may write to, such as /tmp, unless
    // that user owns the folder.
    void linksInSharedFolders_data() {
        // Each row gives the shared folder's mode, whether another user owns the folder, whether
        // another user owns the link, and whether the save must be refused.
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("othersFolder");
        QTest::addColumn<bool>("othersLink");
        QTest::addColumn<bool>("refused");
        // 01777 is sticky and writable by everyone. The folder belongs to the test but the link to
        // another user, so the save is refused.
        QTest::newRow("another user's link in a folder like /tmp")
            << 01777 << false << true << true;
        QTest::newRow("own link there") << 01777 << false << false << false;
        // The folder belongs to another user but the link is the test's own, so the link is
        // followed.
        QTest::newRow("own link in another user's sticky folder")
            << 01777 << true << false << false;
        // The link's owner also owns the folder, so the link is followed.
        QTest::newRow("the folder owner's link") << 01777 << true << true << false;
        // Without the sticky bit the rule does not apply.
        QTest::newRow("another user's link, folder not sticky") << 0777 << false << true << false;
        // 01775 is sticky, but others may not write in it, so the rule does not apply either.
        QTest::newRow("another user's link, sticky folder others may not write")
            << 01775 << false << true << false;
    }

    void linksInSharedFolders() {
        QFETCH(int, folderMode);
        QFETCH(bool, othersFolder);
        QFETCH(bool, othersLink);
        QFETCH(bool, refused);
        // Only root can hand a file or folder to another user.
        if (::geteuid() != 0)
            QSKIP("needs root to give files to another user: run through tests/netlab/lab.sh");
        // "nobody" serves as the other user for both the folder and the link.
        const passwd *nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        // The link target sits in a separate folder, so a write through the link shows up only
        // there.
        QTemporaryDir victimFolder;
        QTemporaryDir shared;
        QVERIFY(victimFolder.isValid() && shared.isValid());
        const QString victim = victimFolder.filePath("victim.txt");
        QVERIFY(writeFile(victim, "precious\n"));
        const QByteArray folder = QFile::encodeName(shared.path());
        QCOMPARE(::chmod(folder.constData(), mode_t(folderMode)), 0);
        if (othersFolder)
            QCOMPARE(::chown(folder.constData(), nobody->pw_uid, nobody->pw_gid), 0);
        const QString link = shared.filePath("zolping-hosts.txt");
        // Creates a symbolic link in the shared folder pointing at victim.txt.
        QVERIFY(QFile::link(victim, link));
        if (othersLink)
            QCOMPARE(::lchown(QFile::encodeName(link).constData(), nobody->pw_uid, nobody->pw_gid),
                     0);

        const QString message = messageOf(
            [&link] { saveFileAtomically(link, [](QIODevice &out) { out.write("exported\n"); }); });
        if (refused) {
            // A refused save explains why and suggests another name, and the target keeps its old
            // content.
            QCOMPARE(message, QStringLiteral("Cannot write %1: it is a link that another user made "
                                             "in a folder open to everyone; save under another "
                                             "name")
                                  .arg(link));
            QCOMPARE(fileBytes(victim), QByteArray("precious\n"));
        } else {
            // An allowed save writes the new bytes into the file the link points to.
            QCOMPARE(message, QString());
            QCOMPARE(fileBytes(victim), QByteArray("exported\n"));
        }
        // Either way the link stays a link and is not replaced by a regular file.
        QVERIFY(QFileInfo(link).isSymLink());
        // No temporary file is left in either folder.
        QCOMPARE(folderEntries(shared.path()), QStringList{"zolping-hosts.txt"});
        QCOMPARE(folderEntries(victimFolder.path()), QStringList{"victim.txt"});
    }

    // What fits is written as before.
    void aSmallDiskTakesWhatFits() {
        const SmallFilesystem disk(8 * 1024);
        if (!disk.isMounted())
            QSKIP("needs a filesystem of its own: run as root through tests/netlab/lab.sh");
        const QString path = disk.filePath(QStringLiteral("hosts.txt"));
        // 6000 bytes fit on the small filesystem, so this save succeeds.
        saveFileAtomically(path, [](QIODevice &out) { out.write(QByteArray(6000, 'x')); });
        QCOMPARE(fileBytes(path), QByteArray(6000, 'x'));
        // The successful save leaves nothing beside the target.
        QCOMPARE(folderEntries(disk.path()), QStringList{QStringLiteral("hosts.txt")});
    }

    // ---- The host list ---------------------------------------------------------------------

    void formatHostListLayout() {
        // One plain host, one name with a tab, backslash, line feed and carriage return, and one
        // name full of control characters.
        const QList<ListedHost> hosts = {
            {"192.0.2.10", "EU #1", "14/12/2026"},
            {"10.0.0.1", "a\tb\\c\nd\re", ""},
            {"10.0.0.2", QString("nul ") + QChar(0) + " bell \a esc \x1b del \x7f nel \u0085", ""},
        };
        // The export time is baseMs, so the header shows it in the test zone.
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(baseMs, Qt::UTC);
        // An empty date still gets its tab, so such a line ends in a tab. Control characters are
        // written as \xNN, for example NUL as \x00 and U+0085 as \x85.
        QCOMPARE(formatHostList(hosts, now),
                 QByteArray("# Zol Ping host list, exported 2026-12-14T09:01:02.345+01:00\n"
                            "# address, name and date added, separated by tabs; in names and "
                            "dates \\t is a tab, \\n a new line and \\\\ a backslash\n"
                            "192.0.2.10\tEU #1\t14/12/2026\n"
                            "10.0.0.1\ta\\tb\\\\c\\nd\\re\t\n"
                            "10.0.0.2\tnul \\x00 bell \\x07 esc \\x1b del \\x7f nel \\x85\t\n"));
    }

    void hostListRoundTrip_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("date");
        // Each row gives a name and a date that must survive being written out and read back.
        QTest::newRow("plain") << "Home server"
                               << "14/12/2026";
        QTest::newRow("commas") << "Frag, Inc, EU"
                                << "14.12.2026";
        QTest::newRow("quotes") << "The \"Best\" 'one'"
                                << "14-12-2026";
        QTest::newRow("tabs") << "a\tb\t\tc"
                              << "01/01/2026";
        QTest::newRow("backslashes") << "C:\\Games\\"
                                     << "02/01/2026";
        // Text that looks like an escape must come back as that text, so the backslashes in it are
        // escaped in turn.
        QTest::newRow("escapes as text") << "\\t\\n\\\\"
                                         << "";
        QTest::newRow("line feed") << "one\ntwo"
                                   << "";
        QTest::newRow("carriage return") << "one\rtwo"
                                         << "";
        QTest::newRow("CRLF at the end") << "one\r\n"
                                         << "14/12/2026";
        // Before the date's tab a raw carriage return would read as half of a CRLF.
        QTest::newRow("carriage return last") << "one\r"
                                              << "";
        // A hash at the start of a name is not taken as a comment, because the line starts with
        // the address.
        QTest::newRow("hash first") << "#1 EU"
                                    << "";
        QTest::newRow("only a hash") << "#"
                                     << "";
        QTest::newRow("non-Latin") << "Сервер 東京"
                                   << "14/12/2026";
        QTest::newRow("outside the BMP") << "🎮 Arena"
                                         << "";
        QTest::newRow("spaces at the edges") << "  spaced  "
                                             << "";
        // A byte order mark inside a name is kept; only one at the start of the file is dropped.
        QTest::newRow("a byte order mark inside") << "\uFEFFname"
                                                  << "";
        // Pasted into the Name field: written escaped, so the file holds none as they are.
        QTest::newRow("control characters") << QString("a") + QChar(0) +
                                                   "b\x01"
                                                   "c\x1b[0m\x7f\u0085\u009f"
                                            << "";
        // A literal \x in a name must not be read back as an escape.
        QTest::newRow("an escape as text") << "\\x01 C:\\x41\\x"
                                           << "";
    }

    void hostListRoundTrip() {
        QFETCH(QString, name);
        QFETCH(QString, date);
        // Neighbours on both sides: a name that broke its line would show in theirs.
        const QList<ListedHost> hosts = {
            {"192.0.2.1", "Before", "01/01/2026"},
            {"192.0.2.2", name, date},
            {"192.0.2.3", "After", "02/01/2026"},
        };
        const QString path = freshPath(QStringLiteral("txt"));
        // Saved and read back through the same routines the application uses.
        saveFileAtomically(path, [&hosts](QIODevice &out) {
            out.write(formatHostList(hosts, QDateTime::currentDateTime()));
        });
        const ParsedHostList parsed = parseHostList(readHostListFile(path));
        // Compared as text first, so any error shows its line and reason.
        QCOMPARE(describe(parsed.errors), QString());
        // The whole list, neighbours included, must come back line for line.
        QCOMPARE(describe(parsed.hosts), describe(hosts));
    }

    void anEmptyNameComesBackNotGiven() {
        const QList<ListedHost> hosts = {{"192.0.2.1", "", "01/01/2026"}};
        // An invalid export time is passed because this test checks only the host line.
        const ParsedHostList parsed = parseHostList(formatHostList(hosts, QDateTime()));
        // An empty name is written as an empty field and read back as "Not Given".
        QCOMPARE(describe(parsed.hosts), describe({{"192.0.2.1", "Not Given", "01/01/2026"}}));
    }

    void thousandHostsRoundTrip() {
        QList<ListedHost> hosts;
        for (int i = 0; i < 1000; ++i)
            hosts.append({QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256),
                          QStringLiteral("Сервер %1, \"EU\"\t#%1").arg(i),
                          QStringLiteral("14/12/2026")});
        const QString path = freshPath(QStringLiteral("txt"));
        saveFileAtomically(path, [&hosts](QIODevice &out) {
            out.write(formatHostList(hosts, QDateTime::currentDateTime()));
        });
        const ParsedHostList parsed = parseHostList(readHostListFile(path));
        QVERIFY(parsed.errors.isEmpty());
        QCOMPARE(parsed.hosts.size(), hosts.size());
        // Compares the full lists with ListedHost's equality, after the size check has given a
        // clearer message on a mismatch.
        QVERIFY(parsed.hosts == hosts);
    }

    void parseLines_data() {
        // Each row gives the file's bytes, the hosts expected and the errors expected.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<ListedHost>>("hosts");
        QTest::addColumn<QList<HostListError>>("errors");
        using Hosts = QList<ListedHost>;
        using Errors = QList<HostListError>;

        // Accepted: what an export writes, "address<TAB>name[<TAB>date]".
        QTest::newRow("address and name")
            << QByteArray("10.0.0.1\tEU 1\n") << Hosts{{"10.0.0.1", "EU 1", ""}} << Errors{};
        QTest::newRow("address, name and date")
            << QByteArray("10.0.0.1\tEU 1\t14/12/2026\n")
            << Hosts{{"10.0.0.1", "EU 1", "14/12/2026"}} << Errors{};
        QTest::newRow("address, name and no date")
            << QByteArray("10.0.0.1\tEU 1\t\n") << Hosts{{"10.0.0.1", "EU 1", ""}} << Errors{};
        QTest::newRow("spaces kept in a name")
            << QByteArray("10.0.0.1\t  EU  deathmatch 1 \t\n")
            << Hosts{{"10.0.0.1", "  EU  deathmatch 1 ", ""}} << Errors{};
        // Spaces around the address are trimmed, but those around the name are kept.
        QTest::newRow("spaces around the address before a tab")
            << QByteArray(" 10.0.0.1 \t EU 1 \n") << Hosts{{"10.0.0.1", " EU 1 ", ""}} << Errors{};
        // An empty name between two tabs becomes "Not Given".
        QTest::newRow("empty name after a tab")
            << QByteArray("10.0.0.1\t\t14/12/2026\n")
            << Hosts{{"10.0.0.1", "Not Given", "14/12/2026"}} << Errors{};
        // A name of spaces only also becomes "Not Given".
        QTest::newRow("blank name after a tab")
            << QByteArray("10.0.0.1\t   \n") << Hosts{{"10.0.0.1", "Not Given", ""}} << Errors{};
        QTest::newRow("name starting with a hash")
            << QByteArray("10.0.0.1\t#1 server\n10.0.0.2\t# two\n")
            << Hosts{{"10.0.0.1", "#1 server", ""}, {"10.0.0.2", "# two", ""}} << Errors{};
        // Export writes a tab, a line end or a backslash in a name escaped: they come back.
        QTest::newRow("escapes") << QByteArray("10.0.0.1\ta\\tb\\\\c\\nd\\re\t\n")
                                 << Hosts{{"10.0.0.1", "a\tb\\c\nd\re", ""}} << Errors{};
        // Unknown escapes, including a backslash at the end of the name, are kept as written.
        QTest::newRow("unknown escapes stay")
            << QByteArray("10.0.0.1\tC:\\Games\\x \\\n")
            << Hosts{{"10.0.0.1", "C:\\Games\\x \\", ""}} << Errors{};
        // Hex digits may be upper or lower case, and \x9F stands for U+009F.
        QTest::newRow("escaped control characters")
            << QByteArray("10.0.0.1\ta\\x00b\\x1B\\x7f\\x9F\t\n")
            << Hosts{{"10.0.0.1", QString("a") + QChar(0) + "b\x1b\x7f\u009f", ""}} << Errors{};
        // "\xNN" stands only for a control character.
        QTest::newRow("other \\x stays")
            << QByteArray("10.0.0.1\tC:\\x41\\xa0\\x1\\xzz\\x\n")
            << Hosts{{"10.0.0.1", "C:\\x41\\xa0\\x1\\xzz\\x", ""}} << Errors{};
        // Four decimal parts are read as decimal, leading zeros and all.
        QTest::newRow("leading zeros")
            << QByteArray("010.000.000.001\tOld\n") << Hosts{{"10.0.0.1", "Old", ""}} << Errors{};
        // "013" is read as thirteen, not as octal.
        QTest::newRow("zero-padded last part")
            << QByteArray("10.91.0.013\tFrankfurt\t03/01/2019\n")
            << Hosts{{"10.91.0.13", "Frankfurt", "03/01/2019"}} << Errors{};
        // IPv6 in any form, kept in its canonical text, so one host is one line.
        QTest::newRow("IPv6 forms")
            << QByteArray("fd5a:1::10\tA\t14/12/2026\nFD5A:0001:0:0:0:0:0:0011\tB\n"
                          "[fd5a:1::12]\tC\n::1\tLoopback\nfe80::1%lo\tLink\n"
                          "2001:db8:0:0:1:0:0:1\tD\n")
            << Hosts{{"fd5a:1::10", "A", "14/12/2026"}, {"fd5a:1::11", "B", ""},
                     {"fd5a:1::12", "C", ""},           {"::1", "Loopback", ""},
                     {"fe80::1%lo", "Link", ""},        {"2001:db8::1:0:0:1", "D", ""}}
            << Errors{};
        // The same address written two ways yields one host, with the name from the later line.
        QTest::newRow("IPv6 listed twice in two forms")
            << QByteArray("fd5a:1::10\tFirst\nfd5a:1:0::0:10\tLast\n")
            << Hosts{{"fd5a:1::10", "Last", ""}} << Errors{};
        // An IPv4-mapped IPv6 address is stored as its IPv4 form.
        QTest::newRow("IPv4-mapped is the IPv4 host")
            << QByteArray("::ffff:10.0.0.1\tMapped\n") << Hosts{{"10.0.0.1", "Mapped", ""}}
            << Errors{};
        // The addresses just inside the two rejected IPv4 extremes are accepted.
        QTest::newRow("next to 0.0.0.0 and 255.255.255.255")
            << QByteArray("0.0.0.1\t\n255.255.255.254\t\n")
            << Hosts{{"0.0.0.1", "Not Given", ""}, {"255.255.255.254", "Not Given", ""}}
            << Errors{};
        // The date as another locale's separator wrote it.
        QTest::newRow("dates with other separators")
            << QByteArray("10.0.0.1\tA\t14.12.2026\n10.0.0.2\tB\t29-02-2024\n")
            << Hosts{{"10.0.0.1", "A", "14.12.2026"}, {"10.0.0.2", "B", "29-02-2024"}} << Errors{};
        // CR LF line ends are accepted on every line, comments included.
        QTest::newRow("CRLF") << QByteArray("# list\r\n10.0.0.1\tA\t14/12/2026\r\n10.0.0.2\tB\r\n")
                              << Hosts{{"10.0.0.1", "A", "14/12/2026"}, {"10.0.0.2", "B", ""}}
                              << Errors{};
        // A UTF-8 byte order mark at the start of the file is skipped.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                       "10.0.0.1\tA\n")
                                         << Hosts{{"10.0.0.1", "A", ""}} << Errors{};
        QTest::newRow("byte order mark before a comment")
            << QByteArray("\xEF\xBB\xBF# hosts\n10.0.0.1\tA\n") << Hosts{{"10.0.0.1", "A", ""}}
            << Errors{};
        // Blank lines, lines of spaces or a tab, and comments indented with spaces are all
        // skipped.
        QTest::newRow("comments and blank lines")
            << QByteArray("# one\n\n   \n\t\n  # indented\n10.0.0.1\tA\n\n")
            << Hosts{{"10.0.0.1", "A", ""}} << Errors{};
        // The last line needs no line feed.
        QTest::newRow("no newline at the end")
            << QByteArray("10.0.0.1\tA") << Hosts{{"10.0.0.1", "A", ""}} << Errors{};
        QTest::newRow("non-Latin name") << QString("10.0.0.1\tСервер 東京\n").toUtf8()
                                        << Hosts{{"10.0.0.1", "Сервер 東京", ""}} << Errors{};
        // As long as a name may be, counted after the escapes.
        QTest::newRow("longest name") << "10.0.0.1\t" + QByteArray(255, 'n') + "\t\n"
                                      << Hosts{{"10.0.0.1", QString(255, u'n'), ""}} << Errors{};
        // 255 escaped backslashes take 510 bytes but make 255 characters, so the limit is counted
        // after unescaping.
        QTest::newRow("longest name, escaped")
            << "10.0.0.1\t" + QByteArray("\\\\").repeated(255) + "\t\n"
            << Hosts{{"10.0.0.1", QString(255, u'\\'), ""}} << Errors{};
        // Four combining marks on one letter are the most allowed.
        QTest::newRow("four accents on a letter")
            << "10.0.0.1\tJoa" + QString(4, QChar(0x301)).toUtf8() + "o\n"
            << Hosts{{"10.0.0.1", "Joa" + QString(4, QChar(0x301)) + "o", ""}} << Errors{};
        // One interface is one zone, by its name.
        QTest::newRow("a link-local host's zone in three forms")
            << QByteArray("fe80::1%lo\tA\nfe80::1%1\tB\n[FE80::1%01]\tC\n")
            << Hosts{{"fe80::1%lo", "C", ""}} << Errors{};
        // An empty file yields neither hosts nor errors; a message for that case is left to the
        // caller.
        QTest::newRow("empty file") << QByteArray() << Hosts{} << Errors{};
        QTest::newRow("only comments") << QByteArray("# a\n# b\n") << Hosts{} << Errors{};
        // Recording the lines one by one would keep the first place and the last name.
        QTest::newRow("listed twice")
            << QByteArray("10.0.0.1\tFirst\n10.0.0.2\tOther\n010.0.0.1\tLast\n")
            << Hosts{{"10.0.0.1", "Last", ""}, {"10.0.0.2", "Other", ""}} << Errors{};

        // Bad lines: each named by its number, counting comments and blank lines.
        const QString notAnAddress = QStringLiteral("not an IPv4 or IPv6 address");
        // The reasons several rows below share.
        const QString noTab =
            QStringLiteral("no tab: a line holds an address, a name and a date separated by tabs");
        const QString tooManyTabs = QStringLiteral(
            "too many tabs: a line holds an address, a name and a date separated by tabs");
        const QString noHost = QStringLiteral("not the address of a host");
        const QString badDate = QStringLiteral("the date is not of the form dd/mm/yyyy");
        const QString tooLong = QStringLiteral("the name is longer than 255 characters");
        const QString carriageReturn = QStringLiteral(
            "a carriage return inside the line: lines end with a line feed or CR LF");
        // For example, control("001B") gives "a control character (U+001B)".
        const auto control = [](const char *code) {
            return QStringLiteral("a control character (U+%1)").arg(QLatin1String(code));
        };
        // Each entry gives the content, the line number reported, the line as shown in the message
        // (tabs as \t, control characters as \xNN) and the reason.
        const QList<std::tuple<QByteArray, int, QString, QString>> badLines = {
            // Not the form export writes.
            {"10.0.0.1", 1, "10.0.0.1", noTab},
            {"10.0.0.1   EU 1", 1, "10.0.0.1   EU 1", noTab},
            {"10.0.0.1 - - [14/Dec/2026:09:01:02 +0100] \"GET / HTTP/1.1\" 200 512", 1,
             "10.0.0.1 - - [14/Dec/2026:09:01:02 +0100] \"GET / HTTP/1.1\" 200 512", noTab},
            {"10.0.0.1\tA\t1\tx", 1, "10.0.0.1\\tA\\t1\\tx", tooManyTabs},
            {"10.0.0.1\tA\t1\t", 1, "10.0.0.1\\tA\\t1\\t", tooManyTabs},
            {"\tFoo", 1, "\\tFoo", "no address before the tab"},
            // Not an address as people write one.
            {"10.0.0.256\tFoo", 1, "10.0.0.256\\tFoo", notAnAddress},
            {"# c\n\n10.0.0.300\tFoo\n", 3, "10.0.0.300\\tFoo", notAnAddress},
            {"10.0.0\tFoo", 1, "10.0.0\\tFoo", notAnAddress},
            {"10.0.0.1.2\tFoo", 1, "10.0.0.1.2\\tFoo", notAnAddress},
            {"10..0.1\t", 1, "10..0.1\\t", notAnAddress},
            {"10.0.0.1.\t", 1, "10.0.0.1.\\t", notAnAddress},
            {"10.0.0.a\t", 1, "10.0.0.a\\t", notAnAddress},
            {"0010.0.0.1\t", 1, "0010.0.0.1\\t", notAnAddress},
            {"10.0.0.0377\t", 1, "10.0.0.0377\\t", notAnAddress},
            {"+1.0.0.1\t", 1, "+1.0.0.1\\t", notAnAddress},
            {"game.example.com\tFoo", 1, "game.example.com\\tFoo", notAnAddress},
            {":::1\t", 1, ":::1\\t", notAnAddress},
            {"fd5a:1::10::1\t", 1, "fd5a:1::10::1\\t", notAnAddress},
            {"fd5a:1:0:0:0:0:0:10:1\t", 1, "fd5a:1:0:0:0:0:0:10:1\\t", notAnAddress},
            {"[fd5a:1::10\t", 1, "[fd5a:1::10\\t", notAnAddress},
            {"fd5a:1::10%lo\t", 1, "fd5a:1::10%lo\\t", notAnAddress}, // a zone on a global address
            {"fe80::1%no-such-if\t", 1, "fe80::1%no-such-if\\t",
             "no interface no-such-if on this machine"},
            {"[fe80::1%wlp2s0]\tHome", 1, "[fe80::1%wlp2s0]\\tHome",
             "no interface wlp2s0 on this machine"},
            {"fd5a:1::g\t", 1, "fd5a:1::g\\t", notAnAddress},
            {"0x0a.0.0.1\t", 1, "0x0a.0.0.1\\t", notAnAddress},
            {"10.0.0.1,Foo\t", 1, "10.0.0.1,Foo\\t", notAnAddress},
            {"\xd9\xa1\xd9\xa0.0.0.1\t", 1, QString::fromUtf8("\xd9\xa1\xd9\xa0.0.0.1\\t"),
             notAnAddress},
            {"10.0.0.1\tA\n\xEF\xBB\xBF"
             "10.0.0.2\tB",
             2, QStringLiteral("\uFEFF10.0.0.2\\tB"), notAnAddress},
            {"10.0.0.1 Foo\\\tBar", 1, "10.0.0.1 Foo\\\\\\tBar", notAnAddress},
            // Addresses of no host.
            {"0.0.0.0\tAll\t", 1, "0.0.0.0\\tAll\\t", noHost},
            {"000.000.000.000\t", 1, "000.000.000.000\\t", noHost},
            {"255.255.255.255\tEveryone", 1, "255.255.255.255\\tEveryone", noHost},
            {"::\tNobody", 1, "::\\tNobody", noHost},
            {"0:0:0:0:0:0:0:0\t", 1, "0:0:0:0:0:0:0:0\\t", noHost},
            {"ff02::1\tAll nodes", 1, "ff02::1\\tAll nodes", noHost},
            {"::ffff:0.0.0.0\t", 1, "::ffff:0.0.0.0\\t", noHost},
            // Control characters, which export never writes as they are.
            {QByteArray("10.0.0.1\tA\0B\t", 13), 1, "10.0.0.1\\tA\\x00B\\t", control("0000")},
            {"10.0.0.1\tA\x01\t", 1, "10.0.0.1\\tA\\x01\\t", control("0001")},
            {"10.0.0.1\t\x1b[31mRed\t", 1, "10.0.0.1\\t\\x1b[31mRed\\t", control("001B")},
            {"10.0.0.1\tA\x7f\t", 1, "10.0.0.1\\tA\\x7f\\t", control("007F")},
            {"10.0.0.1\tA\xc2\x85\t", 1, "10.0.0.1\\tA\\x85\\t", control("0085")},
            {"10.0.0.1\tA\t14/12/2026\x0c", 1, "10.0.0.1\\tA\\t14/12/2026\\x0c", control("000C")},
            {"# list\x07\n10.0.0.1\tA\n", 1, "# list\\x07", control("0007")},
            {"10.0.0.1\tA\rB\t", 1, "10.0.0.1\\tA\\rB\\t", carriageReturn},
            {"10.0.0.1\tA\t\r\r\n", 1, "10.0.0.1\\tA\\t\\r", carriageReturn},
            // A file with lone carriage returns for line ends is one line; the one at the very
            // end reads as half of a CR LF.
            {"# Zol Ping host list\r10.0.0.1\tA\t\r10.0.0.2\tB\t\r", 1,
             "# Zol Ping host list\\r10.0.0.1\\tA\\t\\r10.0.0.2\\tB\\t", carriageReturn},
            // Dates: the store's form with one locale's separator, and a real day.
            {"10.0.0.1\tA\t2026-12-14", 1, "10.0.0.1\\tA\\t2026-12-14", badDate},
            {"10.0.0.1\tA\t14/13/2026", 1, "10.0.0.1\\tA\\t14/13/2026", badDate},
            {"10.0.0.1\tA\t29/02/2026", 1, "10.0.0.1\\tA\\t29/02/2026", badDate},
            {"10.0.0.1\tA\t3/1/2019", 1, "10.0.0.1\\tA\\t3/1/2019", badDate},
            {"10.0.0.1\tA\t14/12/26", 1, "10.0.0.1\\tA\\t14/12/26", badDate},
            {"10.0.0.1\tA\t14/12.2026", 1, "10.0.0.1\\tA\\t14/12.2026", badDate},
            {"10.0.0.1\tA\t 14/12/2026", 1, "10.0.0.1\\tA\\t 14/12/2026", badDate},
            {"10.0.0.1\tA\t14/12/2026\\r", 1, "10.0.0.1\\tA\\t14/12/2026\\\\r", badDate},
            {"10.0.0.1\tA\tyesterday", 1, "10.0.0.1\\tA\\tyesterday", badDate},
            // Not UTF-8.
            {"10.0.0.1 \xff", 1, "10.0.0.1 \uFFFD", "not UTF-8 text"},
            {"10.0.0.1 \xc0\xaf", 1, "10.0.0.1 \uFFFD\uFFFD", "not UTF-8 text"},
            {"10.0.0.1 ab\xe6\x9d\r\n", 1, "10.0.0.1 ab\uFFFD\uFFFD", "not UTF-8 text"},
            {"10.0.0.1 \xed\xa0\x80", 1, "10.0.0.1 \uFFFD\uFFFD\uFFFD", "not UTF-8 text"},
            {"# \xff comment", 1, "# \uFFFD comment", "not UTF-8 text"},
        };
        // Each bad line becomes its own row, named by printable() so the row name stays on one
        // line, with no hosts and one error expected.
        for (const auto &[content, line, text, reason] : badLines) {
            QTest::addRow("bad: %s", printable(content).constData())
                << content << Hosts{} << Errors{{line, text, reason}};
        }
        // The shown text is the first 80 characters of the raw line, the tab then shown as \t: 9
        // characters of address and tab plus 71 n's, then "...".
        QTest::newRow("bad: a name one too long")
            << "10.0.0.1\t" + QByteArray(256, 'n') + "\t\n"
            << Hosts{} << Errors{{1, "10.0.0.1\\t" + QString(71, u'n') + "...", tooLong}};
        // Five combining marks on one letter are one too many.
        QTest::newRow("bad: five accents on a letter")
            << "10.0.0.1\th" + QString(5, QChar(0x301)).toUtf8() << Hosts{}
            << Errors{{1, "10.0.0.1\\th" + QString(5, QChar(0x301)),
                       "the name has more than 4 combining marks (accents) on one character"}};
        // An 8 MB name gives the same error and the same cut as a 256-character one.
        QTest::newRow("bad: a name of 8 MB")
            << "10.0.0.1\t" + QByteArray(8 * 1024 * 1024, 'n') << Hosts{}
            << Errors{{1, "10.0.0.1\\t" + QString(71, u'n') + "...", tooLong}};
        // 200 characters with no tab are cut to 80 and followed by "...".
        QTest::newRow("long line cut in the message")
            << QByteArray(200, 'x') << Hosts{}
            << Errors{{1, QString(80, u'x') + QStringLiteral("..."), noTab}};
        QTest::newRow("good lines with a bad one import nothing")
            << QByteArray("10.0.0.1\tA\n10.0.0.2\tB\r\n10.0.0.999\tC\n10.0.0.4\tD\n") << Hosts{}
            << Errors{{3, "10.0.0.999\\tC", notAnAddress}};
        QTest::newRow("every bad line")
            << QByteArray("1.2.3\tA\n10.0.0.1\tB\n\n\xff\n1.2.3.4\tA\tB\tC\n10.0.0.5 E\n")
            << Hosts{}
            << Errors{{1, "1.2.3\\tA", notAnAddress},
                      {4, "\uFFFD", "not UTF-8 text"},
                      {5, "1.2.3.4\\tA\\tB\\tC", tooManyTabs},
                      {6, "10.0.0.5 E", noTab}};
    }

    void parseLines() {
        QFETCH(QByteArray, content);
        QFETCH(QList<ListedHost>, hosts);
        QFETCH(QList<HostListError>, errors);
        // Parses the bytes directly, with no file involved.
        const ParsedHostList parsed = parseHostList(content);
        // Errors are compared before hosts, so a failing row shows its error first.
        QCOMPARE(describe(parsed.errors), describe(errors));
        QCOMPARE(describe(parsed.hosts), describe(hosts));
    }

    // The quick answer for an address in canonical form already agrees with hosttext's.
    void canonicalAddressAgrees_data() {
        QTest::addColumn<QString>("text");
        // The inputs include canonical and non-canonical forms, invalid forms and the empty
        // string.
        for (const char *text : {"10.0.0.1",        "0.0.0.0",         "10.0.0.0",
                                 "255.255.255.255", "10.0.0.013",      "010.0.0.1",
                                 "10.00.0.1",       "10.0.0.00",       "1.2.3",
                                 "1.2.3.4.5",       "10.0.0.256",      " 10.0.0.1",
                                 "10.0.0.1 ",       "10.0.0.+1",       "fd5a:1::10",
                                 "FD5A:0001::10",   "::ffff:10.0.0.1", "::1",
                                 "fe80::1%lo",      "server.lab",      ""})
            QTest::newRow(text) << QString::fromLatin1(text);
    }
    void canonicalAddressAgrees() {
        QFETCH(QString, text);
        // The list file's canonicalAddress must give the same result as hosttext's for every
        // input, including invalid and empty ones.
        QCOMPARE(canonicalAddress(text), hosttext::canonicalAddress(text));
    }

    void aFileWithABadLineImportsNothing() {
        // A fixed name rather than freshPath, so the message names hosts.txt.
        const QString path = m_dir.filePath(QStringLiteral("hosts.txt"));
        QVERIFY(writeFile(path, "# my servers\n192.0.2.1\tEU\n192.0.2.2\tUS\n192.0.2.300\tAsia\n"
                                "192.0.2.4\tOceania\n"));
        const ParsedHostList parsed = parseHostList(readHostListFile(path));
        QVERIFY(parsed.hosts.isEmpty());
        QCOMPARE(parsed.errors.size(), 1);
        QCOMPARE(describeErrors(path, parsed.errors),
                 QStringLiteral("Nothing was imported from hosts.txt:\n"
                                "line 4: \"192.0.2.300\\tAsia\": not an IPv4 or IPv6 address"));
    }

    // A file of nothing but bad lines keeps the ones a message names and counts the rest.
    void manyBadLinesAreCountedNotKept_data() {
        // Each row gives how many times the good-and-bad pair of lines is repeated.
        QTest::addColumn<int>("lines");
        QTest::newRow("twenty") << 20;
        QTest::newRow("twenty-one") << 21;
        QTest::newRow("a million") << 1000000;
    }

    void manyBadLinesAreCountedNotKept() {
        QFETCH(int, lines);
        const ParsedHostList parsed = parseHostList(QByteArray("10.0.0.1\tA\nx\n").repeated(lines));
        QVERIFY(parsed.hosts.isEmpty());
        QCOMPARE(parsed.errors.size(), 20);
        QCOMPARE(parsed.errors.last().line, 40);
        // Errors past the twentieth are only counted, so a million bad lines keep 20 entries and
        // count 999980.
        QCOMPARE(parsed.unlistedErrors, lines - 20);
        const QString message = describeErrors("hosts.txt", parsed.errors, parsed.unlistedErrors);
        // The heading and 20 error lines give 20 line feeds; the "and N more" line adds one.
        QCOMPARE(message.count(u'\n'), lines > 20 ? 21 : 20);
        if (lines > 20)
            QVERIFY2(message.endsWith(QStringLiteral("\nand %1 more").arg(lines - 20)),
                     qPrintable(message.right(40)));
    }

    void errorMessage_data() {
        // Each row gives a path, how many errors are listed, how many more are only counted, and
        // the full message expected.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("unlisted");
        QTest::addColumn<QString>("expected");
        // One message line per error, numbered from..to, each starting with a line feed.
        const auto lines = [](int from, int to) {
            QString text;
            for (int i = from; i <= to; ++i)
                text += QStringLiteral("\nline %1: \"x%1\": not an IPv4 or IPv6 address").arg(i);
            return text;
        };
        const QString head = QStringLiteral("Nothing was imported from hosts.txt:");
        // No errors give an empty message.
        QTest::newRow("none") << "/home/me/hosts.txt" << 0 << 0 << "";
        QTest::newRow("one") << "/home/me/hosts.txt" << 1 << 0 << head + lines(1, 1);
        QTest::newRow("twenty") << "/home/me/hosts.txt" << 20 << 0 << head + lines(1, 20);
        // Only 20 errors are shown in full; the 21st is counted on the last line.
        QTest::newRow("twenty-one")
            << "/home/me/hosts.txt" << 21 << 0 << head + lines(1, 20) + "\nand 1 more";
        QTest::newRow("many") << "hosts.txt" << 500 << 0 << head + lines(1, 20) + "\nand 480 more";
        QTest::newRow("twenty and more only counted")
            << "hosts.txt" << 20 << 7 << head + lines(1, 20) + "\nand 7 more";
        // Listed errors past the twentieth and counted-only errors are added together: 1 + 7 = 8
        // more.
        QTest::newRow("twenty-one and more only counted")
            << "hosts.txt" << 21 << 7 << head + lines(1, 20) + "\nand 8 more";
        // An empty path leaves the name empty after "from".
        QTest::newRow("no file name")
            << "" << 1 << 0 << "Nothing was imported from :" + lines(1, 1);
    }

    void errorMessage() {
        QFETCH(QString, path);
        QFETCH(int, count);
        QFETCH(int, unlisted);
        QFETCH(QString, expected);
        QList<HostListError> errors;
        for (int i = 1; i <= count; ++i)
            errors.append(
                {i, QStringLiteral("x%1").arg(i), QStringLiteral("not an IPv4 or IPv6 address")});
        // Every listed error has the same reason, so the only difference between lines is the
        // number.
        QCOMPARE(describeErrors(path, errors, unlisted), expected);
    }

    void importQuestion_data() {
        // Each row gives a path, a host count and the question expected.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two") << "/home/me/hosts.txt" << 2 << "Import 2 hosts from hosts.txt?";
        // One host takes the singular "host".
        QTest::newRow("one") << "/home/me/hosts.txt" << 1 << "Import 1 host from hosts.txt?";
        QTest::newRow("many") << "hosts.txt" << 1000 << "Import 1000 hosts from hosts.txt?";
    }

    void importQuestion() {
        QFETCH(QString, path);
        QFETCH(int, count);
        QFETCH(QString, expected);
        // The leading :: selects the free function rather than this class's slot of the same name.
        QCOMPARE(::importQuestion(path, count), expected);
    }

    void noHostsMessage() {
        // Only the file name appears, not its folder.
        QCOMPARE(::noHostsMessage(QStringLiteral("/home/me/empty.txt")),
                 QStringLiteral("Nothing was imported from empty.txt: it lists no hosts."));
    }

    void readHostListFileFails_data() {
        // Each row gives a name in the temporary folder, or an absolute path, and the reason
        // expected.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason"); // empty: the system's own words
        QTest::newRow("missing") << "missing.txt"
                                 << "";
        // Anything but a regular file is refused by its kind, a FIFO without waiting for a writer.
        QTest::newRow("a folder") << "folder"
                                  << "it is not a regular file (a folder)";
        QTest::newRow("a FIFO") << "fifo"
                                << "it is not a regular file (a FIFO)";
        // An absolute path, used as it is rather than joined onto the temporary folder.
        QTest::newRow("a device") << "/dev/zero"
                                  << "it is not a regular file (a device)";
        // The file is one byte over 16 MB.
        QTest::newRow("far too large") << "large.txt"
                                       << "it is larger than 16 MB, too large to be a host list";
    }

    void readHostListFileFails() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Every fixture is created for every row, so each row only picks which one to read.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        // Creates a named pipe with no writer; reading it must be refused by its kind rather than
        // waiting.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
        QFile large(dir.filePath(QStringLiteral("large.txt")));
        QVERIFY(large.open(QIODevice::WriteOnly));
        QVERIFY(large.resize(16 * 1024 * 1024 + 1)); // sparse: costs no disk
        large.close();

        // Absolute names are used unchanged, others are taken from the temporary folder.
        const QString path = name.startsWith(u'/') ? name : dir.filePath(name);
        const QString message = messageOf([&path] { readHostListFile(path); });
        const QString start = QStringLiteral("Cannot read %1: ").arg(path);
        QVERIFY2(message.startsWith(start), qPrintable(message));
        // A missing file's reason comes from the system, so the test requires only that it is
        // there.
        if (reason.isEmpty())
            QVERIFY2(message.size() > start.size(), "the reason is missing");
        else
            QCOMPARE(message, start + reason);
    }

    void readHostListFileReadsAtTheLimit() {
        // A file of exactly 16 MB.
        const QString path = freshPath(QStringLiteral("txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(16 * 1024 * 1024));
        file.close();
        // The 16 MB limit is inclusive: a file of exactly that size is read whole.
        QCOMPARE(readHostListFile(path).size(), 16 * 1024 * 1024);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestExportImport)
#include "tst_exportimport.moc"
