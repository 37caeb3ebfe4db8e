// The store under real trouble, with real processes on a real file: a writer killed at random
// moments, two writers at once, a reader beside a writer, a writer without the rights to write,
// a file locked or out of reach, a disk that is full.

#include "store/registry.h"
#include "store/store.h"
#include "tests/store/filesupport.h"
#include "tests/support/otherstorecopy.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <numeric>

namespace {

const QString writerProgram = QStringLiteral(STORE_WRITER);
const QString recordKey =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ZolPing\\Record_IP");
const QString dateKey =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ZolPing\\Date_Stamp");

QString hostName(const QString &prefix, qint64 i) {
    return QStringLiteral("Host %1 of %2").arg(i).arg(prefix);
}

QHash<QString, QString> namesByAddress(const QList<RecordedHost> &hosts) {
    QHash<QString, QString> names;
    for (const RecordedHost &host : hosts)
        names.insert(host.address, host.name);
    return names;
}

// The indexes a writer printed: each one an AddFavourite that had returned.
QList<qint64> confirmedWrites(const QByteArray &output) {
    QList<QByteArray> lines = output.split('\n');
    lines.removeLast(); // after the last newline: empty, or cut off by the kill
    QList<qint64> written;
    for (const QByteArray &line : std::as_const(lines)) {
        if (line != "ready")
            written.append(line.toLongLong());
    }
    return written;
}

// Starts the writer and, once it has acknowledged its first write, kills it at a random moment
// within the next 25 ms: from then on it writes without pause, so the moment may fall inside a
// transaction. Waiting for the acknowledgement, not for a time, keeps a busy disk from making
// every kill come before the first write. `output` gets one line per write that returned.
void killWhileWriting(const QStringList &args, QRandomGenerator &random, QByteArray &output) {
    QProcess writer;
    QSignalSpy finished(&writer, &QProcess::finished);
    writer.start(writerProgram, args);
    output.clear();
    while (confirmedWrites(output).isEmpty()) {
        QVERIFY2(writer.waitForReadyRead(60000),
                 qPrintable(writer.errorString() + u' ' + writer.readAllStandardError()));
        output += writer.readAllStandardOutput();
    }
    QTimer::singleShot(int(random.bounded(25)), &writer, &QProcess::kill);
    QVERIFY(finished.wait(60000));
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
    output += writer.readAllStandardOutput();
}

QRandomGenerator seededRandom(const char *what) {
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("%s from seed %u", what, seed);
    return QRandomGenerator(seed);
}

} // namespace

class TestRobustness : public QObject {
    Q_OBJECT

private slots:
    void init();

    void killedWriterLosesNothing();
    void killedGeometryWriterLosesNothing();
    void twoWritersLoseNothing();
    void writerWaitsForAnotherCopyToSwitchTheLogOn_data();
    void writerWaitsForAnotherCopyToSwitchTheLogOn();
    void loadsNeverSeeHalfAWrite();
    void fileAloneIsCompleteOnceNoCopyRuns_data();
    void fileAloneIsCompleteOnceNoCopyRuns();
    void storeWithoutRights_data();
    void storeWithoutRights();
    void storeAloneOnAReadOnlyFileSystem_data();
    void storeAloneOnAReadOnlyFileSystem();
    void failedWritesSayWrite_data();
    void failedWritesSayWrite();
    void fullDiskGivesAClearErrorAndLosesNothing();
    void failedWriteLeavesTheStoreAsItWas_data();
    void failedWriteLeavesTheStoreAsItWas();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
};

void TestRobustness::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("registry.db"));
}

void TestRobustness::killedWriterLosesNothing() {
    QRandomGenerator random = seededRandom("kill moments");

    QHash<QString, QString> returned; // every AddFavourite that returned: address -> name
    for (int run = 0; run < 25; ++run) {
        const QString prefix = QStringLiteral("run%1").arg(run);
        QByteArray output;
        killWhileWriting({m_file, QStringLiteral("add"), prefix}, random, output);
        if (QTest::currentTestFailed())
            return;
        for (const qint64 i : confirmedWrites(output))
            returned.insert(QStringLiteral("%1-%2").arg(prefix).arg(i), hostName(prefix, i));

        // The next opener finds the interrupted write (if any) and leaves it out.
        Registry::closeFiles();
        const QHash<QString, QString> stored = namesByAddress(Store(m_file).LoadPingList());
        Registry dates(m_file);
        QVERIFY(dates.OpenKey(dateKey, false));
        for (auto it = returned.cbegin(); it != returned.cend(); ++it) {
            QCOMPARE(stored.value(it.key()), it.value());
            QVERIFY2(!dates.ReadString(it.key()).isEmpty(), qPrintable(it.key()));
        }
    }
    qInfo("%lld writes had returned before the 25 kills", qlonglong(returned.size()));
    QCOMPARE(integrityCheck(m_file), QStringLiteral("ok"));
    Store(m_file).AddFavourite(QStringLiteral("after"), QStringLiteral("still writable"));
    QCOMPARE(Store(m_file).LoadPingList().last(),
             (RecordedHost{QStringLiteral("after"), QStringLiteral("still writable")}));
}

void TestRobustness::killedGeometryWriterLosesNothing() {
    QRandomGenerator random = seededRandom("kill moments");

    // Geometry commits do not wait for the disk; a killed process must lose none all the same.
    int next = 0; // each run goes on from what the last one left
    for (int run = 0; run < 25; ++run) {
        QByteArray output;
        killWhileWriting({m_file, QStringLiteral("geometry"), QString::number(next)}, random,
                         output);
        if (QTest::currentTestFailed())
            return;
        const qint64 last = confirmedWrites(output).last();

        Registry::closeFiles(); // as the next run of the program finds it
        QList<int> stored;
        const auto keep = [&stored](int value) { stored.append(value); };
        Store(m_file).RestoreGeometry({keep, keep, keep, keep});
        QCOMPARE(stored.size(), 4);
        // The last save that returned, or the one after it that committed just before the kill;
        // never a mix of two saves (width, height, top and left of save i: i, i + 1, i + 3, i + 2).
        const int i = stored[0];
        QVERIFY2(i == last || i == last + 1,
                 qPrintable(QStringLiteral("stored %1, last returned %2").arg(i).arg(last)));
        QCOMPARE(stored, (QList<int>{i, i + 1, i + 3, i + 2}));
        next = i + 1;
    }
    QCOMPARE(integrityCheck(m_file), QStringLiteral("ok"));
}

void TestRobustness::twoWritersLoseNothing() {
    constexpr int count = 150;
    const QStringList prefixes = {QStringLiteral("a"), QStringLiteral("b")};
    // Both start on a store that does not exist yet, so both race to create it too.
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const QString &prefix : prefixes) {
        writers.push_back(std::make_unique<QProcess>());
        writers.back()->start(writerProgram,
                              {m_file, QStringLiteral("add"), prefix, QString::number(count)});
    }
    for (const auto &writer : writers) {
        QVERIFY(writer->waitForFinished(60000));
        QCOMPARE(writer->readAllStandardError(), QByteArray());
        QCOMPARE(writer->exitStatus(), QProcess::NormalExit);
        QCOMPARE(writer->exitCode(), 0);
        QCOMPARE(confirmedWrites(writer->readAllStandardOutput()).size(), count);
    }

    const QList<RecordedHost> hosts = Store(m_file).LoadPingList();
    QCOMPARE(hosts.size(), count * prefixes.size());
    for (const QString &prefix : prefixes) {
        // Each writer's hosts are all there, in the order that writer recorded them.
        QList<qint64> order;
        for (const RecordedHost &host : hosts) {
            if (host.address.startsWith(prefix + u'-')) {
                const qint64 i = host.address.mid(prefix.size() + 1).toLongLong();
                QCOMPARE(host.name, hostName(prefix, i));
                order.append(i);
            }
        }
        QList<qint64> expected(count);
        std::iota(expected.begin(), expected.end(), 0);
        QCOMPARE(order, expected);
    }
    QCOMPARE(Store(m_file).LoadFavourites().size(), count * prefixes.size());
}

// A store in the older rollback-journal mode (written by an earlier version, or copied without
// its log) is switched to the write-ahead log by its next writer, which needs the file to itself
// for a moment. Another copy reading or writing it just then must make us wait, as any other
// lock does, not fail at once.
void TestRobustness::writerWaitsForAnotherCopyToSwitchTheLogOn_data() {
    QTest::addColumn<QByteArray>("otherCopysLock");
    QTest::newRow("reading") << QByteArray("BEGIN; SELECT count(*) FROM reg_values;");
    QTest::newRow("writing") << QByteArray("BEGIN IMMEDIATE;");
}

void TestRobustness::writerWaitsForAnotherCopyToSwitchTheLogOn() {
    QFETCH(QByteArray, otherCopysLock);
    Store(m_file).AddFavourite(QStringLiteral("first"), QStringLiteral("before"));
    QVERIFY(runSql(m_file, "PRAGMA journal_mode = DELETE"));

    // The other copy takes its lock, holds it a moment and lets go; we write meanwhile.
    const OtherStoreCopy otherCopy(m_file, otherCopysLock, 300);
    QVERIFY_THROWS_NO_EXCEPTION(
        Store(m_file).AddFavourite(QStringLiteral("second"), QStringLiteral("while locked")));

    QCOMPARE(Store(m_file).LoadPingList(),
             (QList<RecordedHost>{{QStringLiteral("first"), QStringLiteral("before")},
                                  {QStringLiteral("second"), QStringLiteral("while locked")}}));
}

void TestRobustness::loadsNeverSeeHalfAWrite() {
    // Another copy deletes the list and records eight hosts again, round after round, while we
    // load. Every load must find a whole list, or a whole start of one: each host named and
    // dated, all by the same round.
    constexpr int rounds = 40;
    QProcess writer;
    writer.start(writerProgram, {m_file, QStringLiteral("rewrite"), QString::number(rounds)});
    QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
    const Store store(m_file);
    const QRegularExpression named(QStringLiteral("^Host (\\d+), round (\\d+)$"));
    int loads = 0;
    int partial = 0; // loads that came while a round was half done
    while (!writer.waitForFinished(0)) {
        const QList<RecordedHost> hosts = store.LoadPingList();
        const QList<Favourite> favourites = store.LoadFavourites();
        ++loads;
        QString round;
        for (qsizetype k = 0; k < hosts.size(); ++k) {
            const QRegularExpressionMatch match = named.match(hosts[k].name);
            QVERIFY2(
                match.hasMatch() && hosts[k].address == QStringLiteral("10.0.0.%1").arg(k) &&
                    match.captured(1).toLongLong() == k,
                qPrintable(hosts[k].address + QStringLiteral(" named \"") + hosts[k].name + u'"'));
            if (k == 0)
                round = match.captured(2);
            QCOMPARE(match.captured(2), round);
        }
        for (const Favourite &favourite : favourites) {
            QVERIFY2(named.match(favourite.name).hasMatch(), qPrintable(favourite.name));
            QVERIFY2(!favourite.dateAdded.isEmpty(), qPrintable(favourite.name));
        }
        if (hosts.size() % 8 != 0)
            ++partial;
    }
    QCOMPARE(writer.readAllStandardError(), QByteArray());
    QCOMPARE(writer.exitCode(), 0);
    qInfo("%d loads, %d of them while a round was half done", loads, partial);
}

void TestRobustness::fileAloneIsCompleteOnceNoCopyRuns_data() {
    QTest::addColumn<bool>("besideUs"); // this process runs as another copy meanwhile

    QTest::newRow("one copy") << false;
    QTest::newRow("beside another copy") << true;
}

void TestRobustness::fileAloneIsCompleteOnceNoCopyRuns() {
    QFETCH(bool, besideUs);

    const auto run = [](const QStringList &args) {
        QProcess writer;
        writer.start(writerProgram, args);
        QVERIFY(writer.waitForFinished(60000));
        QCOMPARE(writer.readAllStandardError(), QByteArray());
        QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(writer.exitCode(), 0);
    };
    const Store store(m_file);
    QList<RecordedHost> hosts;
    if (besideUs) {
        store.AddFavourite(QStringLiteral("10.0.0.1"), QStringLiteral("Home"));
        hosts.append({QStringLiteral("10.0.0.1"), QStringLiteral("Home")});
    }
    // Each copy ends as the program does: it returns from main.
    run({m_file, QStringLiteral("add"), QStringLiteral("a"), QStringLiteral("2")});
    if (QTest::currentTestFailed())
        return;
    run({m_file, QStringLiteral("geometry"), QStringLiteral("7"), QStringLiteral("3")});
    if (QTest::currentTestFailed())
        return;
    for (int i = 0; i < 2; ++i)
        hosts.append({QStringLiteral("a-%1").arg(i), hostName(QStringLiteral("a"), i)});
    if (besideUs) {
        store.SaveGeometry(20, 21, 22, 23);
        Registry::closeFiles(); // the last copy ends
    }

    const QString copy = copyFileAlone(m_file, m_dir->filePath(QStringLiteral("backup")));
    QVERIFY(!copy.isEmpty());
    const Store backup(copy);
    QCOMPARE(backup.LoadPingList(), hosts);
    for (const Favourite &favourite : backup.LoadFavourites())
        QVERIFY2(!favourite.dateAdded.isEmpty(), qPrintable(favourite.name));
    QList<int> geometry;
    const auto keep = [&geometry](int value) { geometry.append(value); };
    backup.RestoreGeometry({keep, keep, keep, keep});
    const QList<int> expected = besideUs ? QList<int>{20, 21, 23, 22} : QList<int>{9, 10, 12, 11};
    QCOMPARE(geometry, expected);
}

void TestRobustness::storeWithoutRights_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode"); // of the file and of the log beside it
    // "with log": the file and its log, as a running program leaves them; "file alone": the
    // file without its log, as a backup or a copy brings it; "older": one file in
    // rollback-journal mode, as older versions left it.
    QTest::addColumn<QString>("files");
    QTest::addColumn<QString>("cause"); // empty: it works; {folder} is the store's folder

    const QString log = QStringLiteral("with log");
    const QString alone = QStringLiteral("file alone");
    const QString older = QStringLiteral("older");
    QTest::newRow("read-only file, reading") << "read" << 0777 << 0444 << log << QString();
    QTest::newRow("read-only folder, reading") << "read" << 0555 << 0666 << log << QString();
    QTest::newRow("read-only folder, older store, reading")
        << "read" << 0555 << 0666 << older << QString();
    QTest::newRow("read-only file") << "write" << 0777 << 0444 << log << "the file is read-only";
    QTest::newRow("read-only file, older store")
        << "write" << 0777 << 0444 << older << "the file is read-only";
    // The log is there to write to: the folder need not change.
    QTest::newRow("read-only folder") << "write" << 0555 << 0666 << log << QString();
    // No log yet, and none can be made.
    QTest::newRow("read-only folder, older store")
        << "write" << 0555 << 0666 << older << "its folder \"{folder}\" is read-only";
    // A store in write-ahead-log mode cannot even be read without its log beside it.
    const QString noLog = QStringLiteral(
        "its folder \"{folder}\" is read-only, and the store needs to make its log files "
        "\"registry.db-wal\" and \"registry.db-shm\" beside the file: make the folder writable");
    QTest::newRow("read-only folder, file alone, reading")
        << "read" << 0555 << 0666 << alone << noLog;
    QTest::newRow("read-only folder, file alone") << "write" << 0555 << 0666 << alone << noLog;
    QTest::newRow("unreadable file")
        << "read" << 0777 << 0000 << log << "the file cannot be opened: Permission denied";
    QTest::newRow("unreachable folder")
        << "read" << 0000 << 0666 << log << "the file cannot be reached: Permission denied";
}

void TestRobustness::storeWithoutRights() {
    QFETCH(QString, command);
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(QString, files);
    QFETCH(QString, cause);

    // Root passes every permission check, so as root the writer runs as nobody: from a copy
    // beside the store (the build tree may be closed to nobody), with the modes below
    // applying to nobody just as to the owner.
    QString program = writerProgram;
    QStringList prefix;
    if (::geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("running as root and setpriv (util-linux) is missing: cannot run the writer "
                  "as an unprivileged user");
        QVERIFY(QFile::setPermissions(m_dir->path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther));
        program = m_dir->filePath(QStringLiteral("store_writer"));
        QVERIFY(QFile::copy(writerProgram, program));
        prefix = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                  QStringLiteral("--clear-groups"), QStringLiteral("--"), program};
        program = setpriv;
    }

    const QString folder = m_dir->filePath(QStringLiteral("zolping"));
    const QString file = folder + QStringLiteral("/registry.db");
    cause.replace(QLatin1String("{folder}"), folder);
    Store(file).AddFavourite(QStringLiteral("10.0.0.1"), QStringLiteral("Home"));
    if (files == QLatin1String("older"))
        QVERIFY(toRollbackJournal(file));
    if (files == QLatin1String("file alone")) {
        QVERIFY(checkpoint(file));
        QCOMPARE(folderEntries(folder), QStringList{QStringLiteral("registry.db")});
    }
    const QByteArray before = storeBytes(file);
    const QStringList entries = folderEntries(folder);
    const QByteArray nativeFolder = QFile::encodeName(folder);
    QList<QByteArray> nativeFiles; // the store's own files, the user's as much as the store
    for (const QString &name : entries)
        nativeFiles.append(QFile::encodeName(folder + u'/' + name));
    for (const QByteArray &nativeFile : std::as_const(nativeFiles))
        QCOMPARE(::chmod(nativeFile.constData(), mode_t(fileMode)), 0);
    QCOMPARE(::chmod(nativeFolder.constData(), mode_t(folderMode)), 0);

    QProcess writer;
    QStringList args = prefix + QStringList{file, command, recordKey};
    if (command == QLatin1String("write"))
        args += {QStringLiteral("10.0.0.2"), QStringLiteral("10")};
    writer.start(program, args);
    const bool done = writer.waitForFinished(30000);
    ::chmod(nativeFolder.constData(), 0700);
    for (const QByteArray &nativeFile : std::as_const(nativeFiles))
        ::chmod(nativeFile.constData(), 0600);
    QVERIFY(done);

    const QString message = QString::fromLocal8Bit(writer.readAllStandardError()).trimmed();
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    if (cause.isEmpty() && command == QLatin1String("write")) {
        QVERIFY2(writer.exitCode() == 0, qPrintable(message));
        QCOMPARE(Store(file).LoadPingList().size(), 2);
        return;
    }
    if (cause.isEmpty()) {
        QVERIFY2(writer.exitCode() == 0, qPrintable(message));
        QCOMPARE(writer.readAllStandardOutput(), QByteArray("10.0.0.1=Home\n"));
    } else {
        QVERIFY2(writer.exitCode() == 1, qPrintable(message));
        QVERIFY2(message.contains(file) && message.contains(cause), qPrintable(message));
    }
    QCOMPARE(storeBytes(file), before);
    QCOMPARE(folderEntries(folder), entries);
}

void TestRobustness::storeAloneOnAReadOnlyFileSystem_data() {
    QTest::addColumn<QString>("command");

    QTest::newRow("reading") << "read";
    QTest::newRow("writing") << "write";
}

void TestRobustness::storeAloneOnAReadOnlyFileSystem() {
    QFETCH(QString, command);

    // The store's file alone (restored from a backup, say) on a file system mounted read-only:
    // SQLite cannot make the log it needs beside the file, even to read it.
    const QString folder = m_dir->filePath(QStringLiteral("zolping"));
    const QString file = folder + QStringLiteral("/registry.db");
    Store(file).AddFavourite(QStringLiteral("10.0.0.1"), QStringLiteral("Home"));
    QVERIFY(checkpoint(file));
    const QStringList entries = folderEntries(folder);
    QCOMPARE(entries, QStringList{QStringLiteral("registry.db")});
    const QByteArray before = fileBytes(file);

    // The folder is mounted read-only over itself in a mount namespace of the writer's own
    // (as root, or else as root of a user namespace of its own where the system allows one).
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        QSKIP("unshare (util-linux) is missing: cannot mount a folder read-only");
    QStringList args;
    if (::geteuid() != 0)
        args << QStringLiteral("--map-root-user");
    args << QStringLiteral("--mount") << QStringLiteral("--propagation")
         << QStringLiteral("private") << QStringLiteral("sh") << QStringLiteral("-c")
         << QStringLiteral("mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" "
                           "|| exit 77; exec \"$@\"")
         << folder << writerProgram << file << command << recordKey;
    if (command == QLatin1String("write"))
        args += {QStringLiteral("10.0.0.2"), QStringLiteral("10")};
    QProcess writer;
    writer.start(unshare, args);
    QVERIFY(writer.waitForFinished(30000));
    const QString message = QString::fromLocal8Bit(writer.readAllStandardError()).trimmed();
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    if (writer.exitCode() == 77 || (writer.exitCode() == 1 && !message.contains(file)))
        QSKIP(qPrintable(QStringLiteral("cannot mount a folder read-only here: ") + message));

    const QString cause =
        QStringLiteral("its folder \"%1\" is on a read-only file system, and the store needs to "
                       "make its log files \"registry.db-wal\" and \"registry.db-shm\" beside "
                       "the file: make the folder writable")
            .arg(folder);
    QVERIFY2(writer.exitCode() == 1, qPrintable(message));
    QVERIFY2(message.contains(file) && message.contains(cause), qPrintable(message));
    QCOMPARE(fileBytes(file), before);
    QCOMPARE(folderEntries(folder), entries);
}

void TestRobustness::failedWritesSayWrite_data() {
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("cause");

    const QString locked = QStringLiteral("another running copy of the program kept it locked");
    QTest::newRow("locked, adding") << "locked"
                                    << "add" << locked;
    QTest::newRow("locked, geometry") << "locked"
                                      << "geometry" << locked;
    const QString notAFolder = QStringLiteral("the file cannot be reached: Not a directory");
    QTest::newRow("folder is a file, adding") << "folder is a file"
                                              << "add" << notAFolder;
    QTest::newRow("folder is a file, geometry") << "folder is a file"
                                                << "geometry" << notAFolder;
    QTest::newRow("folder is a file, deleting") << "folder is a file"
                                                << "delete" << notAFolder;
    QTest::newRow("store is a folder, adding")
        << "store is a folder"
        << "add" << QStringLiteral("the file cannot be opened");
}

void TestRobustness::failedWritesSayWrite() {
    QFETCH(QString, trouble);
    QFETCH(QString, operation);
    QFETCH(QString, cause);

    QString file = m_file;
    sqlite3 *other = nullptr; // the other running copy, in the middle of a write
    const auto closeOther = qScopeGuard([&other] { sqlite3_close(other); });
    if (trouble == QLatin1String("locked")) {
        Store(file).AddFavourite(QStringLiteral("10.0.0.1"), QStringLiteral("Home"));
        QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    } else if (trouble == QLatin1String("folder is a file")) {
        const QString folder = m_dir->filePath(QStringLiteral("zolping"));
        QVERIFY(writeFile(folder, "not a folder\n"));
        file = folder + QStringLiteral("/registry.db");
    } else {
        QVERIFY(QDir().mkpath(file));
    }

    const Store store(file);
    try {
        if (operation == QLatin1String("add"))
            store.AddFavourite(QStringLiteral("10.0.0.2"), QStringLiteral("Work"));
        else if (operation == QLatin1String("geometry"))
            store.SaveGeometry(800, 600, 10, 20);
        else
            store.DeleteRecordedList();
        QFAIL("the write went through");
    } catch (const RegistryError &e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.startsWith(
                     QStringLiteral("Cannot write to the store file \"%1\": %2").arg(file, cause)),
                 e.what());
    }
}

void TestRobustness::fullDiskGivesAClearErrorAndLosesNothing() {
    const Store store(m_file);
    for (int i = 0; i < 5; ++i)
        store.AddFavourite(QStringLiteral("10.0.0.%1").arg(i), hostName(QStringLiteral("x"), i));
    const QList<RecordedHost> hosts = store.LoadPingList();
    // Everything into the file, so that the log can start afresh on the full device below.
    QVERIFY(checkpoint(m_file));
    const QByteArray before = fileBytes(m_file);

    // A write goes to the log first. Made a node of the "full" device (1, 7), its first write
    // gets ENOSPC from the kernel exactly as on a full disk, with no small file system to fill.
    // SQLite opens its log without following links, hence a node of our own rather than a
    // link to /dev/full.
    const QString journal = m_file + QStringLiteral("-wal");
    const QByteArray nativeJournal = QFile::encodeName(journal);
    if (::mknod(nativeJournal.constData(), S_IFCHR | 0600, makedev(1, 7)) != 0)
        QSKIP("cannot make a device node here (needs root): no way to get a real ENOSPC");
    const int fd = ::open(nativeJournal.constData(), O_WRONLY);
    const bool fullDevice = fd >= 0 && ::write(fd, "x", 1) == -1 && errno == ENOSPC;
    if (fd >= 0)
        ::close(fd);
    if (!fullDevice) {
        QFile::remove(journal);
        QSKIP("device nodes do not work in this folder (nodev): no way to get a real ENOSPC");
    }

    try {
        store.AddFavourite(QStringLiteral("10.9.9.9"), QStringLiteral("no room"));
        QFAIL("the write went through");
    } catch (const RegistryError &e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.contains(m_file) && message.contains(QLatin1String("the disk is full")),
                 e.what());
    }
    QFile::remove(journal);
    Registry::closeFiles(); // our connection still holds the device as its log

    QCOMPARE(fileBytes(m_file), before);
    QCOMPARE(store.LoadPingList(), hosts);
    store.AddFavourite(QStringLiteral("10.9.9.9"), QStringLiteral("room again"));
    QCOMPARE(store.LoadPingList().size(), hosts.size() + 1);
}

void TestRobustness::failedWriteLeavesTheStoreAsItWas_data() {
    QTest::addColumn<qint64>("room");   // bytes past the log's end the writer may still write
    QTest::addColumn<qint64>("length"); // characters of the text it writes

    QTest::newRow("log cannot grow") << qint64(0) << qint64(100);
    // A commit of many pages stops half written in the log.
    QTest::newRow("log fills up halfway") << qint64(64 * 1024) << qint64(500 * 1000);
}

void TestRobustness::failedWriteLeavesTheStoreAsItWas() {
    QFETCH(qint64, room);
    QFETCH(qint64, length);

    const Store store(m_file);
    for (int i = 0; i < 20; ++i)
        store.AddFavourite(QStringLiteral("10.0.0.%1").arg(i), hostName(QStringLiteral("x"), i));
    const QList<RecordedHost> hosts = store.LoadPingList();
    const QByteArray before = fileBytes(m_file);
    const QStringList entries = folderEntries(m_dir->path());
    // The favourites were folded into the file and the log emptied: the writer starts the log
    // afresh (its index is made already).
    const qint64 logSize = QFileInfo(m_file + QStringLiteral("-wal")).size();
    QCOMPARE(logSize, 0);

    // A file size limit on the writer: its writes past the limit fail, as on a disk that fills
    // up while the write is under way.
    QProcess writer;
    writer.start(writerProgram, {QStringLiteral("--max-file-size"), QString::number(logSize + room),
                                 m_file, QStringLiteral("write"), recordKey,
                                 QStringLiteral("10.9.9.9"), QString::number(length)});
    QVERIFY(writer.waitForFinished(30000));
    const QString message = QString::fromLocal8Bit(writer.readAllStandardError()).trimmed();
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    QVERIFY2(writer.exitCode() == 1, qPrintable(message));
    QVERIFY2(message.contains(m_file) &&
                 message.contains(QLatin1String("writing to the disk failed")),
             qPrintable(message));

    // The half-done write is left out: the store is as it was and takes writes again.
    QCOMPARE(fileBytes(m_file), before);
    QCOMPARE(folderEntries(m_dir->path()), entries);
    QCOMPARE(integrityCheck(m_file), QStringLiteral("ok"));
    QCOMPARE(store.LoadPingList(), hosts);
    store.AddFavourite(QStringLiteral("10.9.9.9"), QStringLiteral("fits now"));
    QCOMPARE(store.LoadPingList().size(), hosts.size() + 1);
}

QTEST_GUILESS_MAIN(TestRobustness)
#include "tst_robustness.moc"
