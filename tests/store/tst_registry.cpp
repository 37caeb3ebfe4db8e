// The registry layer on a real SQLite file in a temporary folder.

#include "store/registry.h"
#include "tests/store/filesupport.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {
// The key most tests write to. Its path has several backslash-separated levels, so a shorter
// leading part of it is also a key, as the "parents exist" row of keysCompareWithoutCase checks.
const QString recordKey =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ZolPing\\Record_IP");
// Shares recordKey's parent. Tests use it for process-safe writes, so those values stay apart from
// what they check under recordKey.
const QString geometryKey =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ZolPing\\ScreenPosition");

// The values of `key` as NAME=DATA, or "(no key)".
QStringList keyContents(const QString &file, const QString &key) {
    // Each call builds its own Registry on the file, so the read goes through opening the file.
    // Create is false, so a missing key gives the "(no key)" marker instead of being made.
    Registry registry(file);
    if (!registry.OpenKey(key, false))
        return {QStringLiteral("(no key)")};
    // Keeps GetValueNames' order, so comparing against an expected list also checks the order of
    // first writes.
    QStringList contents;
    for (const QString &name : registry.GetValueNames())
        contents.append(name + u'=' + registry.ReadString(name));
    return contents;
}
} // namespace

// Each private slot is one Qt test. A slot named with "_data" fills rows that its test reads with
// QFETCH. init runs before each test and each data row, so each run starts in a fresh, empty
// temporary folder.
class TestRegistry : public QObject {
    Q_OBJECT

private slots:
    // Gives m_file a path in a new temporary folder but does not create the file, so tests can
    // check what reads and failed writes leave behind.
    void init();

    void missingFileReadsAsEmptyAndStaysMissing();
    void firstWriteCreatesFolderAndFile();
    void foldersMadeForTheStoreArePrivate();
    void keysCompareWithoutCase_data();
    void keysCompareWithoutCase();
    void emptyKeyNameIsAnError();
    void valueNamesKeepFirstWriteOrder();
    void valueNamesCompareWithoutCase();
    void batchedWritesAndReads_data();
    void batchedWritesAndReads();
    void failedBatchWritesNothing_data();
    void failedBatchWritesNothing();
    void textsAreKeptExactly_data();
    void textsAreKeptExactly();
    void deleteKeyTakesValuesAndSubkeys();
    void writeAfterAnotherCopyDeletedTheKey();
    void valuesWithNoKeyOpenBelongToTheRoot();
    void emptyFileIsANewStore();
    void fileThatIsNotAStoreIsLeftAlone_data();
    void fileThatIsNotAStoreIsLeftAlone();
    void powerSafeWritesReachTheFileItself_data();
    void powerSafeWritesReachTheFileItself();
    void processSafeWritesReachTheFileAtClose();
    void writeBesideAReaderOfAnotherCopySucceeds();
    void largeCommitReachesTheFileByClose_data();
    void largeCommitReachesTheFileByClose();

private:
    // Held by pointer so init can replace the folder. Replacing it destroys the previous
    // QTemporaryDir, which removes that folder and everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
};

void TestRegistry::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("registry.db"));
}

void TestRegistry::missingFileReadsAsEmptyAndStaysMissing() {
    // Two missing folder levels lie above the file, so the test can check that reading created no
    // folder at all.
    const QString file = m_dir->filePath(QStringLiteral("not/yet/registry.db"));
    Registry registry(file);
    QVERIFY(!registry.KeyExists(recordKey));
    QVERIFY(!registry.OpenKey(recordKey, false));
    QVERIFY(registry.GetValueNames().isEmpty());
    QVERIFY(!registry.ValueExists(QStringLiteral("Width")));
    QCOMPARE(registry.ReadString(QStringLiteral("Width")), QString());
    // DeleteKey reports false for a key that is not there, here because even the file is missing.
    QVERIFY(!registry.DeleteKey(recordKey));
    // Checks the topmost missing folder, "not", rather than the file: none of the reads made even
    // the first folder level.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("not"))));
}

void TestRegistry::firstWriteCreatesFolderAndFile() {
    // One missing folder level, "zolping", which the first write has to create along with the
    // file.
    const QString file = m_dir->filePath(QStringLiteral("zolping/registry.db"));
    {
        // Scoped so the writer is destroyed before the file is checked and read back through a
        // separate Registry.
        Registry registry(file);
        QVERIFY(registry.OpenKey(recordKey, true));
        registry.WriteString(QStringLiteral("10.0.0.1"), QStringLiteral("Home"));
    }
    QVERIFY(QFileInfo(file).isFile());
    Registry reader(file);
    QVERIFY(reader.OpenKey(recordKey, false));
    QCOMPARE(reader.ReadString(QStringLiteral("10.0.0.1")), QStringLiteral("Home"));
}

void TestRegistry::foldersMadeForTheStoreArePrivate() {
    // An existing folder keeps its mode; the ones made for the store (~/.config itself, when
    // missing, and the program's) are the user's alone.
    const QDir home(m_dir->path());
    // Sets the existing folder to 0755 explicitly, whatever the umask, so the check below shows
    // the store left a mode it did not choose unchanged.
    QVERIFY(QFile::setPermissions(
        home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                         QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    const QString file = home.filePath(QStringLiteral(".config/zolping/registry.db"));
    {
        Registry registry(file);
        QVERIFY(registry.OpenKey(recordKey, true));
        registry.WriteString(QStringLiteral("10.0.0.1"), QStringLiteral("Home"));
    }
    // Masking st_mode with 07777 drops the file-type bits and keeps the permission and
    // setuid/setgid/sticky bits. A failed stat gives mode_t(-1), which cannot match any expected
    // mode, so a missing folder fails the comparison.
    const auto modeOf = [](const QString &path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777
                                                                       : mode_t(-1);
    };
    QCOMPARE(modeOf(home.path()), mode_t(0755));
    // .config did not exist before the write, so it counts as a folder made for the store and must
    // be 0700.
    QCOMPARE(modeOf(home.filePath(QStringLiteral(".config"))), mode_t(0700));
    QCOMPARE(modeOf(home.filePath(QStringLiteral(".config/zolping"))), mode_t(0700));
}

// Each row gives the key created, the spelling looked up, whether it is found, and what
// ReadString("value") gives afterwards.
void TestRegistry::keysCompareWithoutCase_data() {
    QTest::addColumn<QString>("created");
    QTest::addColumn<QString>("lookedUp");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value"); // what the key looked up holds

    const QString written = QStringLiteral("written");
    QTest::newRow("same spelling") << recordKey << recordKey << true << written;
    QTest::newRow("lower case") << recordKey << recordKey.toLower() << true << written;
    QTest::newRow("upper case") << recordKey << recordKey.toUpper() << true << written;
    // Backslashes at either end of a lookup are ignored, so "\\path\\" finds "path".
    QTest::newRow("leading and trailing backslash")
        << recordKey << u'\\' + recordKey + u'\\' << true << written;
    // Case folding covers letters outside ASCII too: umlauts and Greek capitals with accents match
    // their lower-case forms.
    QTest::newRow("non-ASCII letters")
        << QStringLiteral("Äpfel\\Ölfarbe\\Σίσυφος") << QStringLiteral("äPFEL\\öLFARBE\\ΣΊΣΥΦΟΣ")
        << true << written;
    // Creating recordKey also makes its ancestors exist as keys. The leading part here exists but
    // holds no "value", so the read gives an empty QString.
    QTest::newRow("parents exist")
        << recordKey << QStringLiteral("software\\microsoft") << true << QString();
    // Lookup matches whole path components. "Micro" is the start of a component, not a component,
    // so nothing is found.
    QTest::newRow("prefix of a name is not a key")
        << recordKey << QStringLiteral("SOFTWARE\\Micro") << false << QString();
    QTest::newRow("longer than the key")
        << recordKey << recordKey + QStringLiteral("\\More") << false << QString();
    QTest::newRow("sibling") << recordKey
                             << QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
                                               "ZolPing\\Date_Stamp")
                             << false << QString();
}

void TestRegistry::keysCompareWithoutCase() {
    QFETCH(QString, created);
    QFETCH(QString, lookedUp);
    QFETCH(bool, found);
    QFETCH(QString, value);

    // The writer stays alive while the reader works, so the reader has to see the value without
    // the writer being closed.
    Registry writer(m_file);
    QVERIFY(writer.OpenKey(created, true));
    writer.WriteString(QStringLiteral("value"), QStringLiteral("written"));

    Registry reader(m_file);
    QCOMPARE(reader.KeyExists(lookedUp), found);
    QCOMPARE(reader.OpenKey(lookedUp, false), found);
    // Where the lookup fails, the row expects an empty QString from this read.
    QCOMPARE(reader.ReadString(QStringLiteral("value")), value);
}

void TestRegistry::emptyKeyNameIsAnError() {
    Registry registry(m_file);
    // The doubled backslash leaves an empty component between the two names.
    const QString bad = QStringLiteral("SOFTWARE\\\\ZolPing");
    try {
        registry.OpenKey(bad, true);
        // Reached only if OpenKey returned instead of throwing.
        QFAIL("an empty key name was accepted");
    } catch (const RegistryError &e) {
        // The error message has to quote the key exactly as given, backslashes included.
        QVERIFY2(QString::fromUtf8(e.what()).contains(bad), e.what());
    }
    // The key is rejected before anything is written: the file is not even created.
    QVERIFY(!QFileInfo::exists(m_file));
}

void TestRegistry::valueNamesKeepFirstWriteOrder() {
    {
        Registry registry(m_file);
        QVERIFY(registry.OpenKey(recordKey, true));
        registry.WriteString(QStringLiteral("10.0.0.9"), QStringLiteral("first"));
        registry.WriteString(QStringLiteral("10.0.0.1"), QStringLiteral("second"));
        // An empty QString is a value name of its own (the key's default value). It takes third
        // place like any other name.
        registry.WriteString(QString(), QStringLiteral("default value"));
        registry.WriteString(QStringLiteral("10.0.0.5"), QStringLiteral("fourth"));
        registry.WriteString(QStringLiteral("10.0.0.1"), QStringLiteral("rewritten"));
    }
    Registry registry(m_file);
    QVERIFY(registry.OpenKey(recordKey, false));
    const QStringList expected = {QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.1"), QString(),
                                  QStringLiteral("10.0.0.5")};
    QCOMPARE(registry.GetValueNames(), expected);
    QCOMPARE(registry.ReadString(QStringLiteral("10.0.0.1")), QStringLiteral("rewritten"));
    QVERIFY(registry.ValueExists(QString()));
    QCOMPARE(registry.ReadString(QString()), QStringLiteral("default value"));
}

void TestRegistry::valueNamesCompareWithoutCase() {
    Registry registry(m_file);
    QVERIFY(registry.OpenKey(recordKey, true));
    registry.WriteString(QStringLiteral("Width"), QStringLiteral("800"));
    // "WIDTH" names the same value as "Width". The stored name keeps the first spelling and the
    // data becomes the last write's "640".
    registry.WriteString(QStringLiteral("WIDTH"), QStringLiteral("640"));
    QCOMPARE(registry.GetValueNames(), QStringList{QStringLiteral("Width")});
    QCOMPARE(registry.ReadString(QStringLiteral("width")), QStringLiteral("640"));
}

// Values as "name=data", for the tables below.
using Values = QList<RegistryValue>;

void TestRegistry::batchedWritesAndReads_data() {
    QTest::addColumn<Values>("before"); // written one by one first
    QTest::addColumn<Values>("batch");  // then written in one WriteStrings
    QTest::addColumn<QStringList>("expected");

    // Builds a RegistryValue from C strings. v("", ...) gives an empty name, which is the key's
    // default value.
    const auto v = [](const char *name, const char *data) {
        return RegistryValue{QString::fromUtf8(name), QString::fromUtf8(data)};
    };
    // Each case as it is, and again with a hundred new values after it: a small batch looks
    // each value up, a large one reads the key's values once and compares.
    const auto row = [](const char *name, const Values &before, const Values &batch,
                        const QStringList &expected) {
        QTest::newRow(name) << before << batch << expected;
        // The large copy appends 100 names "filler 0" to "filler 99". All of them are new, so the
        // expectation gains them at the end in the same order.
        Values large = batch;
        QStringList largeExpected = expected;
        for (int i = 0; i < 100; ++i) {
            const QString filler = QStringLiteral("filler %1").arg(i);
            large.append({filler, QString::number(i)});
            largeExpected.append(filler + u'=' + QString::number(i));
        }
        // addRow formats the row name, for example "empty batch, large batch".
        QTest::addRow("%s, large batch", name) << before << large << largeExpected;
    };
    row("new key, order kept", Values{},
        Values{v("10.0.0.9", "a"), v("10.0.0.1", "b"), v("", "default")},
        QStringList{"10.0.0.9=a", "10.0.0.1=b", "=default"});
    row("after single writes", Values{v("10.0.0.5", "old")},
        Values{v("10.0.0.6", "new"), v("10.0.0.7", "newer")},
        QStringList{"10.0.0.5=old", "10.0.0.6=new", "10.0.0.7=newer"});
    row("a value rewritten keeps its place",
        Values{v("10.0.0.1", "one"), v("10.0.0.2", "two"), v("10.0.0.3", "three")},
        Values{v("10.0.0.4", "four"), v("10.0.0.2", "TWO")},
        QStringList{"10.0.0.1=one", "10.0.0.2=TWO", "10.0.0.3=three", "10.0.0.4=four"});
    row("rewritten in another case keeps its first spelling", Values{v("Host", "one")},
        Values{v("HOST", "two")}, QStringList{"Host=two"});
    // "a" and later "A" are one value: it keeps a's first place and spelling and takes "3", the
    // last data. In the next row the same rule gives twice=3: TWICE=x is overwritten by Twice=3,
    // and NEW=N replaces new's "n".
    row("a name twice in a batch: first place, last data", Values{},
        Values{v("a", "1"), v("b", "2"), v("A", "3")}, QStringList{"a=3", "b=2"});
    // Unchanged values are skipped, changed ones rewritten in place, new ones appended; a
    // stored name met twice in another case takes the last data, a new one met twice too.
    row("unchanged, changed, new and twice-named values",
        Values{v("Same", "1"), v("changed", "2"), v("twice", "3"), v("empty", "")},
        Values{v("new", "n"), v("SAME", "1"), v("Changed", "two"), v("TWICE", "x"), v("empty", ""),
               v("NEW", "N"), v("Twice", "3")},
        QStringList{"Same=1", "changed=two", "twice=3", "empty=", "new=N"});
    // The stored values again in their order, then others, then some of the first again.
    row("in step, then apart", Values{v("a", "1"), v("b", "2"), v("c", "3")},
        Values{v("a", "1"), v("b", "B"), v("d", "4"), v("C", "x"), v("A", "1"), v("B", "bb")},
        QStringList{"a=1", "b=bb", "c=x", "d=4"});
    // An empty batch leaves the stored x=1 as it was. In its large form, the batch is only the 100
    // fillers, which land after x.
    row("empty batch", Values{v("x", "1")}, Values{}, QStringList{"x=1"});
}

void TestRegistry::batchedWritesAndReads() {
    QFETCH(Values, before);
    QFETCH(Values, batch);
    QFETCH(QStringList, expected);

    {
        Registry registry(m_file);
        QVERIFY(registry.OpenKey(recordKey, true));
        // Writes the "before" values one at a time, so the batch meets values that are already
        // stored.
        for (const RegistryValue &value : std::as_const(before))
            registry.WriteString(value.name, value.data);
        // The whole batch in one call. The scope ends before reading, so the checks go through a
        // Registry newly opened on the file.
        registry.WriteStrings(batch);
    }
    Registry registry(m_file);
    QVERIFY(registry.OpenKey(recordKey, false));
    // The batched read gives what the value-by-value one gives.
    QStringList read;
    // ReadValues reads the key in one call. keyContents, below, reads value by value through its
    // own Registry. Both have to give the expected list.
    for (const RegistryValue &value : registry.ReadValues())
        read.append(value.name + u'=' + value.data);
    QCOMPARE(read, expected);
    QCOMPARE(keyContents(m_file, recordKey), expected);
}

void TestRegistry::failedBatchWritesNothing_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("refusedAt"); // where in the batch the refused value stands

    // Nothing reaches the log: the commit fails.
    QTest::newRow("disk full") << "full" << QStringLiteral("the disk is full") << 501;
    // The last value of the batch is refused after the others went in.
    QTest::newRow("last value refused") << "refused" << QStringLiteral("refused here") << 501;
    // Refused among the first new values, which go in together.
    QTest::newRow("a value among the first refused")
        << "refused" << QStringLiteral("refused here") << 10;
}

void TestRegistry::failedBatchWritesNothing() {
    QFETCH(QString, failure);
    QFETCH(QString, cause);
    QFETCH(int, refusedAt);

    {
        Registry registry(m_file);
        QVERIFY(registry.OpenKey(recordKey, true));
        registry.WriteStrings({{QStringLiteral("10.0.0.1"), QStringLiteral("kept")}});
    }
    // Another program's trigger stands in for a failure halfway (the file is UTF-16: the
    // blob of 'bad' is the store's own spelling of it).
    if (failure == QLatin1String("refused"))
        QVERIFY(runSql(m_file, "CREATE TRIGGER refuse BEFORE INSERT ON reg_values "
                               "WHEN new.data = CAST('bad' AS BLOB) "
                               "BEGIN SELECT RAISE(ABORT, 'refused here'); END"));
    // Folds the log into the file, so the byte snapshot below covers the whole store. runSql
    // closes the registry's files before it opens the store.
    QVERIFY(checkpoint(m_file));
    // Taken after the trigger and the checkpoint. keyContents opens the file again, so closeFiles
    // follows before the bytes are read.
    const QStringList before = keyContents(m_file, recordKey);
    Registry::closeFiles();
    // A snapshot of the file alone. The final comparison requires the failed batch to leave it
    // unchanged, byte for byte.
    const QByteArray bytes = fileBytes(m_file);

    // The log's name, the store's path plus "-wal", as storeBytes in filesupport.h also assumes.
    const QString journal = m_file + QStringLiteral("-wal");
    if (failure == QLatin1String("full")) {
        // The log made a node of the "full" device (1, 7): its first write gets ENOSPC, as on
        // a full disk (see tst_robustness).
        const QByteArray nativeJournal = QFile::encodeName(journal);
        // The checkpoint may have left an empty log behind. Removing it frees the name for mknod.
        QFile::remove(journal);
        if (::mknod(nativeJournal.constData(), S_IFCHR | 0600, makedev(1, 7)) != 0)
            QSKIP("cannot make a device node here (needs root): no way to get a real ENOSPC");
        const int fd = ::open(nativeJournal.constData(), O_WRONLY);
        // The node counts only if a one-byte write fails with ENOSPC. In any other case the test
        // is skipped instead of running without a real disk-full error.
        const bool fullDevice = fd >= 0 && ::write(fd, "x", 1) == -1 && errno == ENOSPC;
        if (fd >= 0)
            ::close(fd);
        if (!fullDevice) {
            // Removes the node before skipping, so it does not stay behind as the store's log.
            QFile::remove(journal);
            QSKIP("device nodes do not work in this folder (nodev): no way to get a real ENOSPC");
        }
    }
    QList<RegistryValue> batch;
    // Names are 10.1.(i/256).(i%256); for example, i = 300 gives 10.1.1.44. All 500 are new, each
    // holding 50 'n' characters.
    for (int i = 0; i < 500; ++i)
        batch.append({QStringLiteral("10.1.%1.%2").arg(i / 256).arg(i % 256), QString(50, u'n')});
    batch.append({QStringLiteral("10.0.0.1"), QStringLiteral("rewritten")});
    // "bad" is the data the trigger refuses. In the disk-full row there is no trigger, so it is
    // just one more new value and the failure comes from the full device.
    batch.insert(refusedAt, {QStringLiteral("10.0.0.2"), QStringLiteral("bad")});
    try {
        Registry registry(m_file);
        QVERIFY(registry.OpenKey(recordKey, false));
        registry.WriteStrings(batch);
        // Reached only if WriteStrings returned without throwing.
        QFAIL("the batch went through");
    } catch (const RegistryError &e) {
        // The message has to carry the cause: the trigger's text, or the disk-full message.
        QVERIFY2(QString::fromUtf8(e.what()).contains(cause), e.what());
    }
    // Removes the device node after the Registry in the try block is gone, so the next open of the
    // store does not find the node as its log.
    if (failure == QLatin1String("full"))
        QFile::remove(journal);
    Registry::closeFiles();
    // After closing, the failed batch must have left the file byte for byte as it was, and the
    // key's contents as they were.
    QCOMPARE(fileBytes(m_file), bytes);
    QCOMPARE(keyContents(m_file, recordKey), before);
}

// Names and data that must come back exactly as written, whatever characters they hold.
void TestRegistry::textsAreKeptExactly_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("data");

    QTest::newRow("quotes") << QStringLiteral("it's \"quoted\"") << QStringLiteral("'\"`");
    // SQL in a name or in data has to be stored as text, never run as SQL.
    QTest::newRow("SQL text") << QStringLiteral("x'); DROP TABLE reg_values; --")
                              << QStringLiteral("' OR '1'='1");
    QTest::newRow("line breaks and tabs")
        << QStringLiteral("a\nb") << QStringLiteral("line 1\r\nline 2\n\ttabbed\n");
    // Backslashes split key paths, but inside a value name they are ordinary characters.
    QTest::newRow("backslashes in a value name")
        << QStringLiteral("C:\\Games\\server") << QStringLiteral("\\\\share\\");
    QTest::newRow("scripts and emoji")
        << QStringLiteral("サーバー 🎮")
        << QStringLiteral("مرحبا Ελληνικά 中文 👩‍👩‍👧 e\u0301");
    QTest::newRow("only spaces") << QStringLiteral("  ") << QStringLiteral("   ");
    const QChar nul(0);
    // The NUL characters are part of the strings, so comparing sizes below catches a text cut
    // short at the first NUL.
    QTest::newRow("NUL inside") << u'a' + QString(nul) + u'b' << nul + QStringLiteral("x") + nul;
    QTest::newRow("byte order mark first")
        << QStringLiteral("\uFEFFname") << QStringLiteral("\uFEFF\uFFFE");
    // Unpaired surrogates are not valid UTF-16. The row checks that they come back as they went
    // in.
    QTest::newRow("lone surrogates")
        << QString(QChar(0xD800)) + u'x' << u'y' + QString(QChar(0xDFFF));
    // A 300-character name and data of 1 << 20 = 1048576 'd' characters plus "end", so data cut
    // short loses the "end".
    QTest::newRow("long text") << QString(300, u'n')
                               << QString(1 << 20, u'd') + QStringLiteral("end");
}

void TestRegistry::textsAreKeptExactly() {
    QFETCH(QString, name);
    QFETCH(QString, data);
    {
        Registry writer(m_file);
        QVERIFY(writer.OpenKey(recordKey, true));
        writer.WriteString(name, data);
    }
    Registry reader(m_file);
    QVERIFY(reader.OpenKey(recordKey, false));
    const QStringList names = reader.GetValueNames();
    // Exactly one value has to exist, and the size checks come first, so a cut-short name or data
    // fails as a size mismatch.
    QCOMPARE(names.size(), 1);
    QCOMPARE(names.front().size(), name.size());
    QCOMPARE(names.front(), name);
    QVERIFY(reader.ValueExists(name));
    const QString read = reader.ReadString(name);
    QCOMPARE(read.size(), data.size());
    QVERIFY(read == data);
}

void TestRegistry::deleteKeyTakesValuesAndSubkeys() {
    const QString parent = QStringLiteral("Base\\Key");
    const QStringList gone = {parent, parent + QStringLiteral("\\Child"),
                              parent + QStringLiteral("\\Child\\Grandchild")};
    // Names that share a beginning with the deleted key are other keys.
    const QStringList kept = {QStringLiteral("Base\\KeyRing"), QStringLiteral("Base\\Key\u015C"),
                              QStringLiteral("Base\\Other")};
    {
        Registry registry(m_file);
        // Each key's value "v" holds that key's own path, so a read below shows which key it came
        // from.
        for (const QString &key : gone + kept) {
            QVERIFY(registry.OpenKey(key, true));
            registry.WriteString(QStringLiteral("v"), key);
        }
    }
    Registry registry(m_file);
    // Deleted under a different case than it was created with. It has to take the key and both of
    // its subkeys.
    QVERIFY(registry.DeleteKey(QStringLiteral("base\\KEY")));
    for (const QString &key : gone)
        QVERIFY2(!registry.KeyExists(key), qPrintable(key));
    for (const QString &key : kept) {
        QVERIFY2(registry.OpenKey(key, false), qPrintable(key));
        QCOMPARE(registry.ReadString(QStringLiteral("v")), key);
    }
    // Deleting a key leaves its parent in place.
    QVERIFY(registry.KeyExists(QStringLiteral("Base")));
    // The second delete finds nothing and reports false.
    QVERIFY(!registry.DeleteKey(parent));

    // A key made again starts empty, its order afresh.
    QVERIFY(registry.OpenKey(parent, true));
    // The key made again holds none of its old values.
    QVERIFY(registry.GetValueNames().isEmpty());
    registry.WriteString(QStringLiteral("b"), QString());
    registry.WriteString(QStringLiteral("a"), QString());
    // The order is b then a, as written: not sorted, and not kept from the deleted key.
    QCOMPARE(registry.GetValueNames(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));

    // A lone backslash names the root once its backslashes are ignored. Deleting it throws instead
    // of emptying the store.
    QVERIFY_THROWS_EXCEPTION(RegistryError, registry.DeleteKey(QStringLiteral("\\")));
}

void TestRegistry::writeAfterAnotherCopyDeletedTheKey() {
    // Two Registry objects on one file. first keeps recordKey open while second deletes it.
    Registry first(m_file);
    QVERIFY(first.OpenKey(recordKey, true));
    first.WriteString(QStringLiteral("10.0.0.1"), QStringLiteral("Home"));

    Registry second(m_file);
    QVERIFY(second.DeleteKey(recordKey));

    // The last writer wins: the key comes back with just the new value.
    first.WriteString(QStringLiteral("10.0.0.2"), QStringLiteral("Work"));
    QVERIFY(second.OpenKey(recordKey, false));
    QCOMPARE(second.GetValueNames(), QStringList{QStringLiteral("10.0.0.2")});
}

void TestRegistry::valuesWithNoKeyOpenBelongToTheRoot() {
    Registry registry(m_file);
    // The empty path names the root, which exists even before anything has been written.
    QVERIFY(registry.KeyExists(QString()));
    // No key has been opened yet, so the value goes to the root.
    registry.WriteString(QStringLiteral("atRoot"), QStringLiteral("1"));
    QVERIFY(registry.OpenKey(recordKey, true));
    // The root's values are not visible from recordKey.
    QVERIFY(!registry.ValueExists(QStringLiteral("atRoot")));
    // CloseKey goes back to the root. Its value names list only atRoot; the subkey recordKey is
    // not a value.
    registry.CloseKey();
    QCOMPARE(registry.GetValueNames(), QStringList{QStringLiteral("atRoot")});
}

void TestRegistry::emptyFileIsANewStore() {
    // A zero-length file is taken as a new store. A non-empty file that is not a store is refused
    // by the test after this one.
    QVERIFY(writeFile(m_file, QByteArray()));
    Registry registry(m_file);
    QVERIFY(!registry.KeyExists(recordKey));
    QVERIFY(registry.OpenKey(recordKey, true));
    registry.WriteString(QStringLiteral("10.0.0.1"), QStringLiteral("Home"));
    // Opened while the writer still exists, so it sees the write without the writer being closed.
    Registry reader(m_file);
    QVERIFY(reader.OpenKey(recordKey, false));
    QCOMPARE(reader.ReadString(QStringLiteral("10.0.0.1")), QStringLiteral("Home"));
}

// Each row gives the bytes placed at the store's path and the text its error message must contain.
void TestRegistry::fileThatIsNotAStoreIsLeftAlone_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("cause");

    // The folder is deleted when this function returns, so each row keeps file contents, not
    // paths.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const auto sqliteFile = [&scratch](const char *name, const char *sql) {
        const QString path = scratch.filePath(QLatin1String(name));
        // Gives an empty QByteArray if the database could not be made. The test rejects that at
        // its first check.
        return makeDatabase(path, sql) ? fileBytes(path) : QByteArray();
    };
    const QString notAStore = QStringLiteral("is not a Zol Ping store");

    QTest::newRow("text") << QByteArray("[Favourites]\n10.0.0.1=Home\n") << notAStore;
    QByteArray noise(8192, Qt::Uninitialized);
    // A fixed seed gives the same bytes every run. fillRange fills noise.size() / 4 = 2048 32-bit
    // words, which is all 8192 bytes.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    QTest::newRow("random bytes") << noise << notAStore;
    QTest::newRow("zeros") << QByteArray(8192, '\0') << notAStore;
    QTest::newRow("another program's database")
        << sqliteFile("other.db", "CREATE TABLE notes(body TEXT); INSERT INTO notes "
                                  "VALUES('keep me');")
        << notAStore;
    // Another SQLite file, but with header values set and a reg_keys table. The row expects a
    // different message from the one for a plain foreign database.
    QTest::newRow("store of a newer version")
        << sqliteFile("newer.db", "PRAGMA application_id = 1517251664; PRAGMA user_version = 9; "
                                  "CREATE TABLE reg_keys(id INTEGER PRIMARY KEY);")
        << QStringLiteral("written by a newer version");

    // A real store cut short: its first page is fine, the rest is missing.
    const QString cut = scratch.filePath(QStringLiteral("cut.db"));
    {
        Registry registry(cut);
        QVERIFY(registry.OpenKey(recordKey, true));
        // Ten values of 1000 UTF-16 characters each, 20000 bytes of data, so the store outgrows
        // the 4096 bytes kept below.
        for (int i = 0; i < 10; ++i)
            registry.WriteString(QStringLiteral("10.0.%1.1").arg(i), QString(1000, u'n'));
    }
    QVERIFY(checkpoint(cut)); // its pages in the file, not in the log beside it
    // Keeps only the first 4096 bytes of the folded file.
    QTest::newRow("cut short") << fileBytes(cut).left(4096) << QStringLiteral("is damaged");
}

void TestRegistry::fileThatIsNotAStoreIsLeftAlone() {
    QFETCH(QByteArray, content);
    QFETCH(QString, cause);
    // Guards against the data function's empty result when a database could not be made.
    QVERIFY(!content.isEmpty());
    QVERIFY(writeFile(m_file, content));
    // A listing of the folder before any attempt, to compare with afterwards.
    const QStringList entries = folderEntries(m_dir->path());

    // A read, a key creation, a write and a delete. Each has to throw an error that names the file
    // and the cause.
    const std::function<void(Registry &)> attempts[] = {
        [](Registry &r) { r.KeyExists(recordKey); },
        [](Registry &r) { r.OpenKey(recordKey, true); },
        [](Registry &r) { r.WriteString(QStringLiteral("10.0.0.1"), QStringLiteral("Home")); },
        [](Registry &r) { r.DeleteKey(recordKey); },
    };
    for (const auto &attempt : attempts) {
        // A new Registry for each attempt, so each starts from opening the file.
        Registry registry(m_file);
        try {
            attempt(registry);
            QFAIL("no error");
        } catch (const RegistryError &e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(message.contains(m_file) && message.contains(cause), e.what());
        }
    }
    // None of the attempts changed the file's bytes.
    QCOMPARE(fileBytes(m_file), content);
    // Reading a store in write-ahead-log mode (as the cut-short one is) opens an empty log
    // beside it; nothing else may appear, and the log must hold nothing.
    QStringList after = folderEntries(m_dir->path());
    // The shared-memory file is dropped from the listing whatever happens. The log is allowed only
    // if it is empty.
    after.removeAll(QStringLiteral("registry.db-shm"));
    if (after.removeAll(QStringLiteral("registry.db-wal")) > 0)
        QCOMPARE(fileBytes(m_file + QStringLiteral("-wal")), QByteArray());
    QCOMPARE(after, entries);
}

// Each row gives an operation and the contents recordKey must have in a copy of the file taken
// without its log.
void TestRegistry::powerSafeWritesReachTheFileItself_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("contents"); // of recordKey in the file alone

    QTest::newRow("value written") << "write" << QStringList{QStringLiteral("10.0.0.1=Home")};
    // A created key holds no values: an empty list, which is different from "(no key)".
    QTest::newRow("key created") << "create" << QStringList();
    QTest::newRow("key deleted") << "delete" << QStringList{QStringLiteral("(no key)")};
    QTest::newRow("write transaction")
        << "transaction"
        << QStringList{QStringLiteral("10.0.0.1=Home"), QStringLiteral("10.0.0.2=Work")};
}

void TestRegistry::powerSafeWritesReachTheFileItself() {
    QFETCH(QString, operation);
    QFETCH(QStringList, contents);

    if (operation == QLatin1String("delete")) {
        {
            Registry registry(m_file);
            QVERIFY(registry.OpenKey(recordKey, true));
            registry.WriteString(QStringLiteral("10.0.0.9"), QStringLiteral("Old"));
        }
        // Folds the key into the file, so that a delete reaching only the log would leave the key
        // visible in the copy.
        QVERIFY(checkpoint(m_file)); // the key is in the file; its deletion must follow it there
    }
    // The program goes on running: its connection stays open, the log beside the file.
    Registry registry(m_file);
    if (operation == QLatin1String("write")) {
        QVERIFY(registry.OpenKey(recordKey, true));
        registry.WriteString(QStringLiteral("10.0.0.1"), QStringLiteral("Home"));
    } else if (operation == QLatin1String("create")) {
        QVERIFY(registry.OpenKey(recordKey, true));
    } else if (operation == QLatin1String("delete")) {
        QVERIFY(registry.DeleteKey(recordKey));
    } else {
        // A power-safe transaction. The key creation and both writes must all be in the file once
        // commit returns.
        Registry::WriteTransaction transaction(registry, Durability::PowerSafe);
        QVERIFY(registry.OpenKey(recordKey, true));
        registry.WriteString(QStringLiteral("10.0.0.1"), QStringLiteral("Home"));
        registry.WriteString(QStringLiteral("10.0.0.2"), QStringLiteral("Work"));
        transaction.commit();
    }

    // The copy leaves the log behind, so it shows only what the file itself holds.
    const QString copy = copyFileAlone(m_file, m_dir->filePath(QStringLiteral("backup")));
    QVERIFY(!copy.isEmpty());
    QCOMPARE(keyContents(copy, recordKey), contents);
    // The copy must also be a sound database according to SQLite.
    QCOMPARE(integrityCheck(copy), QStringLiteral("ok"));
}

void TestRegistry::processSafeWritesReachTheFileAtClose() {
    {
        Registry registry(m_file);
        QVERIFY(registry.OpenKey(recordKey, true));
        registry.WriteString(QStringLiteral("10.0.0.1"), QStringLiteral("Home"));
    }
    // A snapshot of the file after the first write. The process-safe writes below must leave it
    // unchanged.
    const QByteArray before = fileBytes(m_file);
    // Ten transactions, each through a new Registry, writing widths 800 to 809. The last one, 809,
    // is what must survive.
    for (int width = 800; width < 810; ++width) {
        Registry registry(m_file);
        Registry::WriteTransaction transaction(registry, Durability::ProcessSafe);
        QVERIFY(registry.OpenKey(geometryKey, true));
        registry.WriteString(QStringLiteral("Width"), QString::number(width));
        transaction.commit();
    }
    // Saved on every mouse movement, the window's place stays in the log while the program runs.
    QCOMPARE(fileBytes(m_file), before);
    // Readers still see the latest width through the log.
    QCOMPARE(keyContents(m_file, geometryKey), QStringList{QStringLiteral("Width=809")});

    // Closing, as the program does when it ends, folds the log into the file.
    Registry::closeFiles();
    const QString copy = copyFileAlone(m_file, m_dir->filePath(QStringLiteral("backup")));
    QVERIFY(!copy.isEmpty());
    QCOMPARE(keyContents(copy, geometryKey), QStringList{QStringLiteral("Width=809")});
    QCOMPARE(keyContents(copy, recordKey), QStringList{QStringLiteral("10.0.0.1=Home")});
    // After closing, the log holds nothing.
    QCOMPARE(fileBytes(m_file + QStringLiteral("-wal")), QByteArray());
}

void TestRegistry::writeBesideAReaderOfAnotherCopySucceeds() {
    Registry registry(m_file);
    QVERIFY(registry.OpenKey(recordKey, true));
    registry.WriteString(QStringLiteral("10.0.0.1"), QStringLiteral("Home"));

    // Another copy in the middle of a read: its moment of the store must stay readable, so the
    // log cannot be folded into the file and restarted now.
    sqlite3 *other = nullptr;
    // Closes the other connection on every way out, including an early return from a failed check.
    // sqlite3_close does nothing when given a null pointer.
    const auto closeOther = qScopeGuard([&other] { sqlite3_close(other); });
    QCOMPARE(sqlite3_open(QFile::encodeName(m_file).constData(), &other), SQLITE_OK);
    // BEGIN followed by a SELECT keeps a read transaction open on this connection until the COMMIT
    // below.
    QCOMPARE(
        sqlite3_exec(other, "BEGIN; SELECT count(*) FROM reg_values;", nullptr, nullptr, nullptr),
        SQLITE_OK);

    // Must not throw even though the open read stops the log from being restarted.
    registry.WriteString(QStringLiteral("10.0.0.2"), QStringLiteral("Work")); // throws nothing
    const QStringList both = {QStringLiteral("10.0.0.1=Home"), QStringLiteral("10.0.0.2=Work")};
    // Both values can be read through the log.
    QCOMPARE(keyContents(m_file, recordKey), both);

    // Once the reader is done, the next write folds everything in.
    QCOMPARE(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    // With the reader gone, this write must bring all three values into the file.
    registry.WriteString(QStringLiteral("10.0.0.3"), QStringLiteral("Lab"));
    const QString copy = copyFileAlone(m_file, m_dir->filePath(QStringLiteral("backup")));
    QVERIFY(!copy.isEmpty());
    // The file alone, without its log, holds all three values in write order.
    QCOMPARE(keyContents(copy, recordKey), both + QStringList{QStringLiteral("10.0.0.3=Lab")});
}

// Each row names what happens straight after the large commit.
void TestRegistry::largeCommitReachesTheFileByClose_data() {
    QTest::addColumn<QString>("then"); // what follows the large commit at once

    QTest::newRow("closed") << "close";
    QTest::newRow("left alone") << "nothing";
    QTest::newRow("a power-safe write") << "write";
    QTest::newRow("a process-safe write") << "process-safe";
    QTest::newRow("a read") << "read";
}

// A commit of megabytes (an import) is folded into the file on another thread; whatever comes
// next works as ever, and once closed the file alone holds it all.
void TestRegistry::largeCommitReachesTheFileByClose() {
    QFETCH(QString, then);

    QList<RegistryValue> batch;
    QStringList contents;
    // 10000 names of the form 10.(i/256).(i%256).1, so the second number runs from 0 to 39. Each
    // value has 100 'n' characters, 2000000 bytes of data if stored as UTF-16.
    for (int i = 0; i < 10000; ++i) {
        const QString name = QStringLiteral("10.%1.%2.1").arg(i / 256).arg(i % 256);
        batch.append({name, QString(100, u'n')});
        contents.append(name + u'=' + batch.back().data);
    }
    {
        Registry registry(m_file);
        QVERIFY(registry.OpenKey(recordKey, true));
        // The whole import in one WriteStrings call.
        registry.WriteStrings(batch);
        // QTRY_COMPARE polls until the log is empty or its timeout runs out, while the Registry
        // stays open.
        if (then == QLatin1String("nothing")) {
            // The program goes on running, the file open: the fold ends by itself.
            QTRY_COMPARE(fileBytes(m_file + QStringLiteral("-wal")), QByteArray());
        } else if (then == QLatin1String("write")) {
            // A small write straight after the large one. The expected contents gain it as the
            // 10001st entry.
            registry.WriteString(QStringLiteral("10.255.255.1"), QStringLiteral("Later"));
            contents.append(QStringLiteral("10.255.255.1=Later"));
            // Small, it is in the file itself at once, with the large one before it.
            const QString copy = copyFileAlone(m_file, m_dir->filePath(QStringLiteral("at-once")));
            QVERIFY(!copy.isEmpty());
            QCOMPARE(keyContents(copy, recordKey), contents);
        } else if (then == QLatin1String("process-safe")) {
            // A process-safe write to geometryKey. It does not touch recordKey's expected
            // contents.
            Registry::WriteTransaction transaction(registry, Durability::ProcessSafe);
            QVERIFY(registry.OpenKey(geometryKey, true));
            registry.WriteString(QStringLiteral("Width"), QStringLiteral("800"));
            transaction.commit();
        } else if (then == QLatin1String("read")) {
            // Reading straight away has to give the whole batch, in order.
            QCOMPARE(registry.ReadValues(), batch);
        }
    }
    // Runs for every row. The checks below then require an empty log, and a copy of the file alone
    // that holds everything and passes SQLite's integrity check.
    Registry::closeFiles();
    QCOMPARE(fileBytes(m_file + QStringLiteral("-wal")), QByteArray());
    const QString copy = copyFileAlone(m_file, m_dir->filePath(QStringLiteral("backup")));
    QVERIFY(!copy.isEmpty());
    QCOMPARE(keyContents(copy, recordKey), contents);
    QCOMPARE(integrityCheck(copy), QStringLiteral("ok"));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
