// The user's settings under the store's Settings key: one readable value per field, read back
// as written, and every bad stored value falling back to its default with one line on stderr.

#include "store/registry.h"
#include "store/settings.h"
#include "store/store.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Base key of the store; settings live in its Settings subkey, and writtenAsReadableValues checks
// that this base key holds no values of its own after a write.
const QString baseKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ZolPing");
const QString settingsKey = baseKey + QStringLiteral("\\Settings");

using Values = QList<std::pair<QString, QString>>;

// Plants raw name/value strings through Registry, past writeUserSettings, so tests can store
// values the settings code would never write; passing true to OpenKey lets it make the key when
// the store is empty.
void writeValues(const QString &file, const QString &key, const Values &values) {
    Registry registry(file);
    registry.OpenKey(key, true);
    for (const auto &[name, data] : values)
        registry.WriteString(name, data);
}

// The warnings issued while it lives.
class WarningCatcher {
public:
    // Clears the shared list so each catcher starts empty. Only QtWarningMsg text is kept; other
    // message types are dropped, not passed on to the previous handler.
    WarningCatcher() {
        s_caught.clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &, const QString &text) {
                if (type == QtWarningMsg)
                    s_caught.append(text);
            });
    }
    // Puts back whichever handler was installed before; caught() still works after the catcher is
    // gone, since the list is static.
    ~WarningCatcher() { qInstallMessageHandler(m_previous); }
    static QStringList caught() { return s_caught; }

private:
    // Static because the handler lambda captures nothing: only a captureless lambda converts to
    // the plain function pointer that qInstallMessageHandler takes.
    static inline QStringList s_caught;
    QtMessageHandler m_previous;
};

// A few fields away from their defaults, each of every kind.
UserSettings changedSettings() {
    // Fields not set keep their defaults. The timing values fit the cross-field rules the fallback
    // tests check: slowMs 40 is below verySlowMs 60000, and a 500 ms time-out fits a 1 s interval.
    UserSettings settings;
    settings.refreshIntervalS = 1;
    settings.echoTimeoutMs = 500;
    settings.slowMs = 40;
    settings.verySlowMs = 60000;
    settings.downAfter = 100;
    settings.lossWindow = 1;
    settings.downUpNotices = false;
    settings.noticesWhenShown = true;
    settings.slowNotices = true;
    settings.slowPasses = 1000;
    settings.lossNotices = true;
    settings.lossPercent = 1;
    settings.sound = true;
    settings.trayShowsWorstState = true;
    return settings;
}

} // namespace

// Lets UserSettings and Values be QTest data columns; QCOMPARE on UserSettings relies on its
// equality operator.
Q_DECLARE_METATYPE(UserSettings)
Q_DECLARE_METATYPE(Values)

class TestUserSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;
    // The default path follows XDG_CONFIG_HOME, so it points into m_config only once initTestCase
    // has run.
    QString file() const { return Store::defaultFilePath(); }

private slots:
    void initTestCase() {
        QVERIFY(m_config.isValid());
        // Set once for the whole run; init then deletes the store file before every test function,
        // so each starts with nothing stored.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    void init() { QFile::remove(file()); }

    void nothingStoredIsTheDefaults() {
        const WarningCatcher warnings;
        // With no file at all, reading gives a default-constructed UserSettings and issues no
        // warning.
        QCOMPARE(readUserSettings(Store(file())), UserSettings());
        QVERIFY(!QFile::exists(file())); // reading creates nothing
        QCOMPARE(WarningCatcher::caught(), QStringList());
    }

    // Readable names and values beside the sort order; the described keys stay as they were.
    void writtenAsReadableValues() {
        const Store store(file());
        store.AddFavourite("10.0.0.1", "Home");
        writeSetting(store, "PingListSort", "Ping ascending");
        writeUserSettings(store, changedSettings());
        Registry registry(file());
        QVERIFY(registry.OpenKey(settingsKey, false));
        // Values come back in stored order: the sort order written first stays first, and the
        // settings follow as listed below, numbers before switches.
        const QList<RegistryValue> values = registry.ReadValues();
        QCOMPARE(values.first(), (RegistryValue{"PingListSort", "Ping ascending"}));
        const Values expected{{"RefreshInterval", "1"},
                              {"EchoTimeoutMs", "500"},
                              {"SlowMs", "40"},
                              {"VerySlowMs", "60000"},
                              {"DownAfter", "100"},
                              {"LossWindow", "1"},
                              {"SlowNoticePasses", "1000"},
                              {"LossNoticePercent", "1"},
                              {"DownUpNotices", "false"},
                              {"NoticesWhenShown", "true"},
                              {"SlowNotices", "true"},
                              {"LossNotices", "true"},
                              {"Sound", "true"},
                              {"TrayShowsWorstState", "true"}};
        // One more than the settings for PingListSort, so writing adds exactly these fourteen
        // values and nothing else under the key.
        QCOMPARE(values.size(), expected.size() + 1);
        for (qsizetype i = 0; i < expected.size(); ++i)
            QCOMPARE(values[i + 1], (RegistryValue{expected[i].first, expected[i].second}));
        // The favourite added before the write is still loaded, so writing settings does not
        // disturb the ping list.
        QCOMPARE(store.LoadPingList(), (QList<RecordedHost>{{"10.0.0.1", "Home"}}));
        registry.CloseKey();
        QVERIFY(registry.OpenKey(baseKey, false));
        QCOMPARE(registry.GetValueNames(), QStringList()); // nothing beside the keys
    }

    void readBackAsWritten_data() {
        QTest::addColumn<UserSettings>("settings");
        QTest::newRow("changed") << changedSettings();
        QTest::newRow("defaults") << UserSettings();
        // Range edges: 3600 is the longest interval accepted (3601 falls back below), and slowMs 1
        // with verySlowMs 2 keeps very slow just above slow.
        UserSettings edges;
        edges.refreshIntervalS = 3600;
        edges.echoTimeoutMs = 10000;
        edges.slowMs = 1;
        edges.verySlowMs = 2;
        QTest::newRow("range edges") << edges;
    }

    void readBackAsWritten() {
        QFETCH(UserSettings, settings);
        const Store store(file());
        // Writing other values first makes the second write replace existing ones, so the defaults
        // row checks that defaults are written over changed values.
        writeUserSettings(store, changedSettings()); // overwritten in place
        writeUserSettings(store, settings);
        const WarningCatcher warnings;
        QCOMPARE(readUserSettings(store), settings);
        QCOMPARE(WarningCatcher::caught(), QStringList());
    }

    // Each bad value falls back to its field's default with a line naming it; the good values
    // beside it are kept.
    void badStoredValuesFallBack_data() {
        QTest::addColumn<Values>("stored");
        QTest::addColumn<UserSettings>("expected");
        QTest::addColumn<QStringList>("named"); // the fields the warnings name, in order

        UserSettings keptDownAfter;
        keptDownAfter.downAfter = 5;
        // Each row appends a good DownAfter=5 after the bad values, so every expected result
        // carries downAfter 5, showing that a bad value costs only its own field.
        const auto row = [&](const char *name, const Values &stored, const QStringList &named,
                             const UserSettings &expected) {
            Values withGood = stored;
            withGood.append(std::pair<QString, QString>("DownAfter", "5"));
            QTest::newRow(name) << withGood << expected << named;
        };
        row("interval zero", {{"RefreshInterval", "0"}}, {"RefreshInterval"}, keptDownAfter);
        row("interval too long", {{"RefreshInterval", "3601"}}, {"RefreshInterval"}, keptDownAfter);
        row("interval as text", {{"RefreshInterval", "six"}}, {"RefreshInterval"}, keptDownAfter);
        row("interval with a unit", {{"RefreshInterval", "6s"}}, {"RefreshInterval"},
            keptDownAfter);
        row("interval with a fraction", {{"RefreshInterval", "1.5"}}, {"RefreshInterval"},
            keptDownAfter);
        row("interval empty", {{"RefreshInterval", ""}}, {"RefreshInterval"}, keptDownAfter);
        // Too large for an int: the read must fall back, not wrap to some other number.
        row("interval beyond int", {{"RefreshInterval", "99999999999999999999"}},
            {"RefreshInterval"}, keptDownAfter);
        row("time-out too short", {{"EchoTimeoutMs", "199"}}, {"EchoTimeoutMs"}, keptDownAfter);
        row("negative threshold", {{"SlowMs", "-5"}}, {"SlowMs"}, keptDownAfter);
        row("loss window beyond what is kept", {{"LossWindow", "51"}}, {"LossWindow"},
            keptDownAfter);
        row("switch as a word", {{"Sound", "yes"}}, {"Sound"}, keptDownAfter);
        row("switch as a number", {{"TrayShowsWorstState", "1"}}, {"TrayShowsWorstState"},
            keptDownAfter);
        row("one of each", {{"LossNoticePercent", "0"}, {"NoticesWhenShown", "TRUE"}},
            {"LossNoticePercent", "NoticesWhenShown"}, keptDownAfter);

        UserSettings slowKept = keptDownAfter;
        slowKept.slowMs = 150;
        // Equal is not enough: very slow must be above slow. Slow 150 is kept; very slow returns
        // to its default.
        row("very slow not above slow", {{"SlowMs", "150"}, {"VerySlowMs", "150"}}, {"VerySlowMs"},
            slowKept);
        // Very slow 250 under slow 300 falls back first; the default very slow is then not above
        // 300 either, so slow falls back too: two warnings, in this order, and both fields at
        // their defaults.
        row("very slow below slow, and below the default",
            {{"SlowMs", "300"}, {"VerySlowMs", "250"}}, {"VerySlowMs", "SlowMs"}, keptDownAfter);

        UserSettings shortInterval = keptDownAfter;
        shortInterval.refreshIntervalS = 5;
        // Interval 5 s is 5000 ms; a 5000 ms time-out equals it and falls back, while the interval
        // is kept.
        row("time-out as long as the interval",
            {{"RefreshInterval", "5"}, {"EchoTimeoutMs", "5000"}}, {"EchoTimeoutMs"},
            shortInterval);
        UserSettings oneSecond = keptDownAfter;
        oneSecond.refreshIntervalS = 1;
        oneSecond.echoTimeoutMs = 500; // the default would not fit either
        // No time-out is stored, yet one warning names EchoTimeoutMs: with a 1 s interval the
        // reader picks 500 ms instead of the default.
        row("interval shorter than the default time-out", {{"RefreshInterval", "1"}},
            {"EchoTimeoutMs"}, oneSecond);
    }

    void badStoredValuesFallBack() {
        QFETCH(Values, stored);
        QFETCH(UserSettings, expected);
        QFETCH(QStringList, named);
        writeValues(file(), settingsKey, stored);
        const WarningCatcher warnings;
        QCOMPARE(readUserSettings(Store(file())), expected);
        const QStringList lines = WarningCatcher::caught();
        // Exactly one warning per bad field and none for the good DownAfter.
        QCOMPARE(lines.size(), named.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Each line starts with the fixed prefix, then the field name and a space, in the
            // order listed in named.
            QVERIFY2(lines[i].startsWith("zolping: the stored setting " + named[i] + " "),
                     qPrintable(lines[i]));
            // Every warning stays on a single line.
            QVERIFY2(!lines[i].contains('\n'), qPrintable(lines[i]));
        }
    }

    // A hand-edited name in other letters is the same value, as the store compares names.
    void namesCompareWithoutCase() {
        // A lower-case name is still read as RefreshInterval.
        writeValues(file(), settingsKey, {{"refreshinterval", "10"}});
        QCOMPARE(readUserSettings(Store(file())).refreshIntervalS, 10);
    }

    void anUnreadableStoreIsAnError() {
        // init only removed the file; the folder may not exist yet in a fresh config dir.
        QDir().mkpath(QFileInfo(file()).path());
        QFile garbage(file());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' cannot be opened as a store, so the Registry raises RegistryError.
        garbage.write(QByteArray(4096, 'x'));
        garbage.close();
        QVERIFY_THROWS_EXCEPTION(RegistryError, readUserSettings(Store(file())));
        QVERIFY_THROWS_EXCEPTION(RegistryError, writeUserSettings(Store(file()), UserSettings()));
        // Both the read and the write fail without writing to the file, so its size stays 4096.
        QCOMPARE(QFile(file()).size(), 4096); // never overwritten
    }
};

QTEST_GUILESS_MAIN(TestUserSettings)
#include "tst_usersettings.moc"
