// The store operations against a real store file in a temporary XDG config folder.

#include "store/hostsreadahead.h"
#include "store/registry.h"
#include "store/store.h"
#include "tests/store/filesupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <climits>

namespace {

// Every key the store uses hangs below this one; the tests open these keys through Registry
// directly, so they check the stored layout and not only what Store reads back.
const QString baseKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ZolPing");
// Value names under this key are host addresses and the data is the name given to each host, as
// addFavouriteWritesTheLayout checks.
const QString recordKey = baseKey + QStringLiteral("\\Record_IP");
// Holds one date stamp per address, under the same value name as in the record key; it is a
// separate key, so deleting the list can leave it behind.
const QString dateKey = baseKey + QStringLiteral("\\Date_Stamp");
// Holds Width, Height, Top and Left as decimal strings.
const QString geometryKey = baseKey + QStringLiteral("\\ScreenPosition");

// The locale storeOn passes: its separator is the slash, so 14 December 2026 is stamped
// "14/12/2026".
const QLocale british(QLocale::English, QLocale::UnitedKingdom);

// The calls RestoreGeometry made, in order: "width=800", "height=600", ...
struct RecordingTarget {
    // One "label=value" entry per callback the store invoked, so a test can compare both which
    // values were applied and in what order.
    QStringList calls;
    // Builds a GeometryTarget of four callbacks that only record what they receive, so
    // RestoreGeometry can be checked without a window.
    GeometryTarget target() {
        // A factory: given a label, it returns the int callback for that label; the label is a
        // string literal, so the stored pointer stays valid.
        const auto record = [this](const char *what) {
            return [this, what](int value) {
                calls.append(QStringLiteral("%1=%2").arg(QLatin1String(what)).arg(value));
            };
        };
        // The callbacks are handed over in the order width, height, top, left, and the expected
        // lists in the geometry tests follow that same order.
        return {record("width"), record("height"), record("top"), record("left")};
    }
};

// Writes values into a key as another copy of the program (or an older one) might have.
void writeValues(const QString &file, const QString &key,
                 const QList<std::pair<QString, QString>> &values) {
    // Goes round Store entirely, so the tests can plant values that Store itself would never
    // write, such as undated hosts or stray dates.
    Registry registry(file);
    // With true the key is created when missing; writeValues is called on a store file that does
    // not exist yet, so it depends on this.
    registry.OpenKey(key, true);
    // Written in list order; the enumeration-order tests rely on reading them back in that same
    // order.
    for (const auto &[name, data] : values)
        registry.WriteString(name, data);
}

} // namespace

// init removes the store folder before each test, so every test starts with no store file and no
// log.
class TestStoreOperations : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before any test.
    void initTestCase();
    // Runs before each test.
    void init();

    void freshStoreIsEmptyAndStaysUnwritten();
    void pingListComesInEnumerationOrder();
    void addFavouriteWritesTheLayout();
    void addingAgainReplacesNameAndDateInPlace();
    void addingSeveralAtOnce();
    void addingSeveralWithTheirDates();
    void recordedHostsComeWithTheirDates();
    void emptyAddressIsTheDefaultValue();
    void deletingTheListKeepsDatesButListsNothing();
    void missingDateReadsEmpty();
    void datesFoundInAnotherOrderAndCase();
    void dateStamp_data();
    void dateStamp();
    void isDateStamp_data();
    void isDateStamp();
    void geometryRoundTrip_data();
    void geometryRoundTrip();
    void unchangedGeometryWritesNothing();
    void restoreStopsAtTheFirstBadValue_data();
    void restoreStopsAtTheFirstBadValue();
    void everyOperationReportsAStoreError();
    void storeOfAnOlderVersionIsConvertedOnItsFirstWrite();

private:
    // A Store on the redirected default path, with a clock fixed to the given day and the British
    // locale, so written date stamps can be predicted exactly.
    Store storeOn(const QDate &today) const {
        return Store(
            Store::defaultFilePath(), [today] { return today; }, british);
    }

    // The temporary folder lives as long as the test object and is deleted with it.
    QTemporaryDir m_config;
    // The path Store::defaultFilePath must resolve to under the temporary folder.
    QString m_file;
};

void TestStoreOperations::initTestCase() {
    QVERIFY(m_config.isValid());
    // Before anything asks QStandardPaths: the tests must never see the user's own store.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    m_file = m_config.filePath(QStringLiteral("zolping/registry.db"));
    // Proves that the environment variable has taken effect; otherwise every later test would run
    // against another file.
    QCOMPARE(Store::defaultFilePath(), m_file);
}

void TestStoreOperations::init() {
    // The log beside the file goes too: it belongs to the store of the test before.
    QVERIFY(QDir(QFileInfo(m_file).path()).removeRecursively());
    // With the folder gone, any test that finds the file afterwards knows that the code under test
    // created it.
    QVERIFY(!QFileInfo::exists(m_file));
}

void TestStoreOperations::freshStoreIsEmptyAndStaysUnwritten() {
    // A default-constructed Store uses defaultFilePath.
    const Store store;
    QCOMPARE(store.filePath(), m_file);
    QVERIFY(store.LoadPingList().isEmpty());
    QVERIFY(store.LoadFavourites().isEmpty());
    // Deleting when there is no store must not throw and must not create one.
    store.DeleteRecordedList();
    RecordingTarget window;
    // With no geometry stored, no callback runs at all.
    store.RestoreGeometry(window.target());
    QVERIFY(window.calls.isEmpty());
    // The read-ahead on a missing file yields an empty list.
    QVERIFY(HostsReadAhead(m_file).take().isEmpty());
    { const HostsReadAhead neverTaken(m_file); } // waited for, not left running
    // None of the reads, the delete or the read-ahead created the file.
    QVERIFY(!QFileInfo::exists(m_file));
}

void TestStoreOperations::pingListComesInEnumerationOrder() {
    // Written out of address order: nothing is sorted on the way back.
    writeValues(m_file, recordKey,
                {{QStringLiteral("10.0.0.2"), QStringLiteral("Work")},
                 {QStringLiteral("10.0.0.1"), QStringLiteral("Home")},
                 {QStringLiteral("192.168.0.10"), QStringLiteral("Game server")}});
    // Expected in the order written, not sorted by address.
    const QList<RecordedHost> expected = {
        {QStringLiteral("10.0.0.2"), QStringLiteral("Work")},
        {QStringLiteral("10.0.0.1"), QStringLiteral("Home")},
        {QStringLiteral("192.168.0.10"), QStringLiteral("Game server")},
    };
    QCOMPARE(Store().LoadPingList(), expected);
}

void TestStoreOperations::addFavouriteWritesTheLayout() {
    // 14 December 2026 with the British locale gives "14/12/2026" as the date data.
    storeOn(QDate(2026, 12, 14))
        .AddFavourite(QStringLiteral("192.168.0.10"), QStringLiteral("Game server"));

    Registry registry(m_file);
    QVERIFY(registry.OpenKey(recordKey, false));
    QCOMPARE(registry.GetValueNames(), QStringList{QStringLiteral("192.168.0.10")});
    QCOMPARE(registry.ReadString(QStringLiteral("192.168.0.10")), QStringLiteral("Game server"));
    QVERIFY(registry.OpenKey(dateKey, false));
    QCOMPARE(registry.GetValueNames(), QStringList{QStringLiteral("192.168.0.10")});
    QCOMPARE(registry.ReadString(QStringLiteral("192.168.0.10")), QStringLiteral("14/12/2026"));

    // LoadFavourites gives name and date only; the address is not part of a Favourite.
    const QList<Favourite> favourites = {
        {QStringLiteral("Game server"), QStringLiteral("14/12/2026")}};
    QCOMPARE(Store().LoadFavourites(), favourites);
}

void TestStoreOperations::addingAgainReplacesNameAndDateInPlace() {
    storeOn(QDate(2026, 1, 2)).AddFavourite(QStringLiteral("10.0.0.1"), QStringLiteral("Home"));
    storeOn(QDate(2026, 1, 3)).AddFavourite(QStringLiteral("10.0.0.2"), QStringLiteral("Work"));
    storeOn(QDate(2026, 2, 1)).AddFavourite(QStringLiteral("10.0.0.1"), QStringLiteral("Cabin"));

    const QList<RecordedHost> hosts = {{QStringLiteral("10.0.0.1"), QStringLiteral("Cabin")},
                                       {QStringLiteral("10.0.0.2"), QStringLiteral("Work")}};
    QCOMPARE(Store().LoadPingList(), hosts);
    const QList<Favourite> favourites = {{QStringLiteral("Cabin"), QStringLiteral("01/02/2026")},
                                         {QStringLiteral("Work"), QStringLiteral("03/01/2026")}};
    QCOMPARE(Store().LoadFavourites(), favourites);
}

void TestStoreOperations::addingSeveralAtOnce() {
    storeOn(QDate(2026, 1, 2)).AddFavourite(QStringLiteral("10.0.0.2"), QStringLiteral("Old"));
    // These DatedHosts are given no date, so each one is stamped with the day of the import.
    const QList<DatedHost> imported = {{QStringLiteral("10.0.0.1"), QStringLiteral("Home")},
                                       {QStringLiteral("10.0.0.2"), QStringLiteral("Work")}};
    storeOn(QDate(2026, 3, 4)).addFavourites(imported);
    // An empty import must leave the stored data as it is, so no host gets 05/03/2026.
    storeOn(QDate(2026, 3, 5)).addFavourites({}); // nothing to record: nothing changes

    // The host already recorded keeps its place; every host gets the day of the import.
    const QList<RecordedHost> hosts = {{QStringLiteral("10.0.0.2"), QStringLiteral("Work")},
                                       {QStringLiteral("10.0.0.1"), QStringLiteral("Home")}};
    QCOMPARE(Store().LoadPingList(), hosts);
    const QList<Favourite> favourites = {{QStringLiteral("Work"), QStringLiteral("04/03/2026")},
                                         {QStringLiteral("Home"), QStringLiteral("04/03/2026")}};
    QCOMPARE(Store().LoadFavourites(), favourites);
}

void TestStoreOperations::addingSeveralWithTheirDates() {
    storeOn(QDate(2026, 1, 2)).AddFavourite(QStringLiteral("10.0.0.2"), QStringLiteral("Old"));
    // A date as given, whatever locale's separator it has; none is today's.
    const QList<DatedHost> imported = {
        {QStringLiteral("10.0.0.1"), QStringLiteral("Home"), QStringLiteral("03/01/2019")},
        {QStringLiteral("10.0.0.2"), QStringLiteral("Work"), QStringLiteral("29.02.2024")},
        {QStringLiteral("10.0.0.3"), QStringLiteral("New"), QString()},
    };
    // Given dates are stored as written, even with dots ("29.02.2024"); only the null date is
    // replaced, with "04/03/2026".
    storeOn(QDate(2026, 3, 4)).addFavourites(imported);

    const QList<Favourite> favourites = {{QStringLiteral("Work"), QStringLiteral("29.02.2024")},
                                         {QStringLiteral("Home"), QStringLiteral("03/01/2019")},
                                         {QStringLiteral("New"), QStringLiteral("04/03/2026")}};
    QCOMPARE(Store().LoadFavourites(), favourites);
}

void TestStoreOperations::recordedHostsComeWithTheirDates() {
    // Reading before any store file exists gives an empty list.
    QVERIFY(Store().loadRecordedHosts().isEmpty());
    storeOn(QDate(2019, 1, 3)).AddFavourite(QStringLiteral("10.0.0.2"), QStringLiteral("Work"));
    storeOn(QDate(2026, 1, 3)).AddFavourite(QStringLiteral("10.0.0.1"), QStringLiteral("Home"));
    // Recorded by another writer without a date, and a date left from a forgotten host.
    writeValues(m_file, recordKey, {{QStringLiteral("10.0.0.3"), QStringLiteral("Undated")}});
    writeValues(m_file, dateKey, {{QStringLiteral("10.0.0.9"), QStringLiteral("01/01/2020")}});

    // Hosts come in record order, each with the date stored under its own address.
    const QList<DatedHost> hosts = {
        {QStringLiteral("10.0.0.2"), QStringLiteral("Work"), QStringLiteral("03/01/2019")},
        {QStringLiteral("10.0.0.1"), QStringLiteral("Home"), QStringLiteral("03/01/2026")},
        {QStringLiteral("10.0.0.3"), QStringLiteral("Undated"), QString()},
    };
    QCOMPARE(Store().loadRecordedHosts(), hosts);
    // The same read on a thread of its own, as the program starts.
    QCOMPARE(HostsReadAhead(m_file).take(), hosts);
    // After the delete the dates still exist, but with no record key nothing is listed.
    Store().DeleteRecordedList();
    QVERIFY(Store().loadRecordedHosts().isEmpty());
}

void TestStoreOperations::emptyAddressIsTheDefaultValue() {
    const Store store = storeOn(QDate(2026, 5, 6));
    store.AddFavourite(QStringLiteral("10.0.0.1"), QStringLiteral("Home"));
    // A null address is stored as the key's default value, that is, the value with an empty name.
    store.AddFavourite(QString(), QStringLiteral("Not Given"));

    const QList<RecordedHost> hosts = {{QStringLiteral("10.0.0.1"), QStringLiteral("Home")},
                                       {QString(), QStringLiteral("Not Given")}};
    // The empty-named value enumerates where it was written, after 10.0.0.1.
    QCOMPARE(store.LoadPingList(), hosts);
    // The default value gets its own date stamp like any other host: 6 May 2026 gives
    // "06/05/2026".
    QCOMPARE(store.LoadFavourites().at(1),
             (Favourite{QStringLiteral("Not Given"), QStringLiteral("06/05/2026")}));
}

void TestStoreOperations::deletingTheListKeepsDatesButListsNothing() {
    const Store store = storeOn(QDate(2026, 3, 4));
    store.AddFavourite(QStringLiteral("10.0.0.1"), QStringLiteral("Home"));
    store.AddFavourite(QStringLiteral("10.0.0.2"), QStringLiteral("Work"));

    // Only the record key goes; the date key is left as it is.
    store.DeleteRecordedList();
    QVERIFY(store.LoadPingList().isEmpty());
    QVERIFY(store.LoadFavourites().isEmpty());
    Registry registry(m_file);
    // The key itself is removed, not just emptied.
    QVERIFY(!registry.KeyExists(recordKey));
    QVERIFY(registry.OpenKey(dateKey, false));
    QCOMPARE(registry.GetValueNames(),
             (QStringList{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")}));

    // A second delete, with the key already gone, must not throw.
    store.DeleteRecordedList(); // nothing left to delete: no error
    store.AddFavourite(QStringLiteral("10.0.0.2"), QStringLiteral("Work again"));
    const QList<Favourite> favourites = {
        {QStringLiteral("Work again"), QStringLiteral("04/03/2026")}};
    QCOMPARE(store.LoadFavourites(), favourites);
}

void TestStoreOperations::missingDateReadsEmpty() {
    writeValues(m_file, recordKey,
                {{QStringLiteral("10.0.0.1"), QStringLiteral("Home")},
                 {QStringLiteral("10.0.0.2"), QStringLiteral("Work")}});
    QList<Favourite> favourites = {{QStringLiteral("Home"), QString()},
                                   {QStringLiteral("Work"), QString()}};
    // Without a date key every favourite is listed with a null date, not left out.
    QCOMPARE(Store().LoadFavourites(), favourites); // no "Date_Stamp" key at all

    writeValues(m_file, dateKey,
                {{QStringLiteral("10.0.0.2"), QStringLiteral("01/01/2026")},
                 {QStringLiteral("10.0.0.3"), QStringLiteral("02/01/2026")}});
    favourites[1].dateAdded = QStringLiteral("01/01/2026");
    QCOMPARE(Store().LoadFavourites(), favourites);
}

// Dates are mostly read side by side with the names; where they stand in another order, or
// spelt in another case (a value name compares without case), they are still found.
void TestStoreOperations::datesFoundInAnotherOrderAndCase() {
    writeValues(m_file, recordKey,
                {{QStringLiteral("10.0.0.1"), QStringLiteral("Home")},
                 {QStringLiteral("FD5A:1::10"), QStringLiteral("Six")},
                 {QStringLiteral("10.0.0.2"), QStringLiteral("Work")},
                 {QStringLiteral("10.0.0.3"), QStringLiteral("Club")}});
    writeValues(m_file, dateKey,
                {{QStringLiteral("10.0.0.1"), QStringLiteral("01/01/2026")},
                 {QStringLiteral("fd5a:1::10"), QStringLiteral("02/01/2026")},
                 {QStringLiteral("10.0.0.3"), QStringLiteral("03/01/2026")},
                 {QStringLiteral("10.0.0.2"), QStringLiteral("04/01/2026")}});
    // Results keep the record order and the record's spelling of the address, each with the date
    // matched by name.
    const QList<DatedHost> hosts = {
        {QStringLiteral("10.0.0.1"), QStringLiteral("Home"), QStringLiteral("01/01/2026")},
        {QStringLiteral("FD5A:1::10"), QStringLiteral("Six"), QStringLiteral("02/01/2026")},
        {QStringLiteral("10.0.0.2"), QStringLiteral("Work"), QStringLiteral("04/01/2026")},
        {QStringLiteral("10.0.0.3"), QStringLiteral("Club"), QStringLiteral("03/01/2026")},
    };
    QCOMPARE(Store().loadRecordedHosts(), hosts);
}

// Each row gives a locale, the fixed day, and the stamp the store must write for that day under
// that locale.
void TestStoreOperations::dateStamp_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("stamp");

    // Day 3 and month 7 differ, so a stamp with day and month swapped would fail every row.
    const QDate date(2026, 7, 3);
    QTest::newRow("british") << british << date << QStringLiteral("03/07/2026");
    // Day first whatever the locale's own order: only the separator is the locale's.
    QTest::newRow("American") << QLocale(QLocale::English, QLocale::UnitedStates) << date
                              << QStringLiteral("03/07/2026");
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << date
                            << QStringLiteral("03.07.2026");
    QTest::newRow("Dutch") << QLocale(QLocale::Dutch, QLocale::Netherlands) << date
                           << QStringLiteral("03-07-2026");
    // The expected stamp has a bare dot, with no space around it.
    QTest::newRow("Korean, spaced separator")
        << QLocale(QLocale::Korean, QLocale::SouthKorea) << date << QStringLiteral("03.07.2026");
    // Right-to-left locales: the separator, not the direction mark in front of it.
    QTest::newRow("French") << QLocale(QLocale::French, QLocale::France) << date
                            << QStringLiteral("03/07/2026");
    QTest::newRow("Arabic, Egypt, marks before each slash")
        << QLocale(QLocale::Arabic, QLocale::Egypt) << date << QStringLiteral("03/07/2026");
    QTest::newRow("Arabic, Saudi Arabia")
        << QLocale(QLocale::Arabic, QLocale::SaudiArabia) << date << QStringLiteral("03/07/2026");
    QTest::newRow("Persian") << QLocale(QLocale::Persian, QLocale::Iran) << date
                             << QStringLiteral("03/07/2026");
    QTest::newRow("Hebrew") << QLocale(QLocale::Hebrew, QLocale::Israel) << date
                            << QStringLiteral("03.07.2026");
    QTest::newRow("Urdu") << QLocale(QLocale::Urdu, QLocale::Pakistan) << date
                          << QStringLiteral("03/07/2026");
    QTest::newRow("Central Kurdish")
        << QLocale(QLocale::CentralKurdish, QLocale::Iraq) << date << QStringLiteral("03-07-2026");
    // With no separator to take from this locale's format, the expected stamp uses the slash.
    QTest::newRow("C, no separator in its format")
        << QLocale::c() << date << QStringLiteral("03/07/2026");
    // The year is padded to four digits: year 987 gives "0987".
    QTest::newRow("four-digit year")
        << british << QDate(987, 12, 31) << QStringLiteral("31/12/0987");
}

void TestStoreOperations::dateStamp() {
    QFETCH(QLocale, locale);
    QFETCH(QDate, today);
    QFETCH(QString, stamp);
    // Built with each row's locale, so the stamp written depends on that locale's separator alone.
    const Store store(
        m_file, [today] { return today; }, locale);
    store.AddFavourite(QStringLiteral("10.0.0.1"), QStringLiteral("Home"));
    // The stamp written through AddFavourite and read back must be the same as the one
    // formatDateStamp gives directly.
    QCOMPARE(store.LoadFavourites().at(0).dateAdded, stamp);
    QCOMPARE(formatDateStamp(today, locale), stamp);
    // The leading :: selects the free function; inside this class the unqualified name would be
    // the test slot isDateStamp.
    QVERIFY(::isDateStamp(stamp)); // what an import takes back
}

void TestStoreOperations::isDateStamp_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("stamp");

    // What formatDateStamp writes under any locale.
    QTest::newRow("slash") << "03/07/2026" << true;
    QTest::newRow("dot") << "03.07.2026" << true;
    QTest::newRow("dash") << "03-07-2026" << true;
    QTest::newRow("leap day") << "29/02/2024" << true;
    QTest::newRow("four-digit year") << "31/12/0987" << true;
    QTest::newRow("last day") << "31/12/9999" << true;

    QTest::newRow("empty") << "" << false;
    // 2026 is not a leap year, so 29 February does not exist.
    QTest::newRow("no leap day") << "29/02/2026" << false;
    QTest::newRow("day 31 of a short month") << "31/04/2026" << false;
    QTest::newRow("month 13") << "14/13/2026" << false;
    QTest::newRow("day 0") << "00/12/2026" << false;
    // Year 0000 is refused, though it has the right shape.
    QTest::newRow("year 0") << "01/01/0000" << false;
    QTest::newRow("ISO") << "2026-12-14" << false;
    QTest::newRow("not zero-padded") << "3/7/2026" << false;
    QTest::newRow("two-digit year") << "03/07/26" << false;
    // Both separators must be the same character.
    QTest::newRow("two separators") << "03/07.2026" << false;
    QTest::newRow("space as separator") << "03 07 2026" << false;
    QTest::newRow("letter as separator") << "03x07x2026" << false;
    // Ten characters, like a stamp, but the separator positions hold digits.
    QTest::newRow("digit as separator") << "0310712026" << false;
    QTest::newRow("tab as separator") << "03\t07\t2026" << false;
    // No trimming: any character outside the stamp makes it fail.
    QTest::newRow("blank around") << " 03/07/2026" << false;
    QTest::newRow("something after") << "03/07/2026 12:00" << false;
    // The day is not written in ASCII digits, so the text is refused.
    QTest::newRow("other digits") << QString::fromUtf8("\u0660\u0663/07/2026") << false;
    QTest::newRow("words") << "yesterday" << false;
}

void TestStoreOperations::isDateStamp() {
    QFETCH(QString, text);
    QFETCH(bool, stamp);
    // Qualified for the same reason as in dateStamp: the slot has the same name.
    QCOMPARE(::isDateStamp(text), stamp);
}

void TestStoreOperations::geometryRoundTrip_data() {
    // Each list holds width, height, left, top, which is SaveGeometry's argument order and differs
    // from the order in which RestoreGeometry applies the values.
    QTest::addColumn<QList<int>>("geometry"); // width, height, left, top as SaveGeometry takes them

    QTest::newRow("plain") << QList<int>{800, 600, 120, 40};
    // Negative positions must come back unchanged.
    QTest::newRow("left of the primary screen") << QList<int>{1024, 768, -1920, -20};
    // The int extremes, including a negative height, are stored and parsed back exactly, with no
    // range check on either path.
    QTest::newRow("int range") << QList<int>{INT_MAX, INT_MIN, INT_MIN, INT_MAX};
}

void TestStoreOperations::geometryRoundTrip() {
    QFETCH(QList<int>, geometry);
    const int width = geometry[0], height = geometry[1], left = geometry[2], top = geometry[3];
    // Left is passed before top here, but RestoreGeometry calls top before left, as the expected
    // list below shows.
    Store().SaveGeometry(width, height, left, top);

    RecordingTarget window;
    Store().RestoreGeometry(window.target());
    const QStringList applied = {
        QStringLiteral("width=%1").arg(width), QStringLiteral("height=%1").arg(height),
        QStringLiteral("top=%1").arg(top), QStringLiteral("left=%1").arg(left)};
    QCOMPARE(window.calls, applied);

    // Kept as the decimal strings of "ScreenPosition", in the order they were written.
    Registry registry(m_file);
    QVERIFY(registry.OpenKey(geometryKey, false));
    const QStringList names = {QStringLiteral("Width"), QStringLiteral("Height"),
                               QStringLiteral("Top"), QStringLiteral("Left")};
    QCOMPARE(registry.GetValueNames(), names);
    // For example, the row "left of the primary screen" must hold "-1920" under Left.
    QCOMPARE(registry.ReadString(QStringLiteral("Left")), QString::number(left));
}

void TestStoreOperations::unchangedGeometryWritesNothing() {
    const Store store;
    store.SaveGeometry(800, 600, 10, 20);
    // Every commit adds to the log (or, after a checkpoint, the file): equal bytes, no write.
    const QByteArray saved = storeBytes(m_file);
    // The first save must have produced something to compare against.
    QVERIFY(!saved.isEmpty());
    // The same four values again: the test requires that the stored bytes stay as they are.
    store.SaveGeometry(800, 600, 10, 20);
    QCOMPARE(storeBytes(m_file), saved);

    // Left goes from 10 to 11, a real change, so the bytes must differ.
    store.SaveGeometry(800, 600, 11, 20);
    QVERIFY(storeBytes(m_file) != saved);
    RecordingTarget window;
    store.RestoreGeometry(window.target());
    // The restore shows the new left value, 11, with the other values unchanged.
    QCOMPARE(window.calls, (QStringList{QStringLiteral("width=800"), QStringLiteral("height=600"),
                                        QStringLiteral("top=20"), QStringLiteral("left=11")}));
}

void TestStoreOperations::restoreStopsAtTheFirstBadValue_data() {
    // Stored values in the order Width, Height, Top, Left; a null string leaves the value out.
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("applied");
    QTest::addColumn<QString>("error");

    // Used when Width itself fails, so nothing is applied.
    const QStringList none;
    // Width is applied, then Height "abc" throws; Top and Left are never reached.
    QTest::newRow("letters") << QStringList{"800", "abc", "10", "20"} << QStringList{"width=800"}
                             << "'abc' is not a valid integer value";
    QTest::newRow("first value empty")
        << QStringList{"", "600", "10", "20"} << none << "'' is not a valid integer value";
    // An absent Top is reported as the empty string, after Width and Height have been applied.
    QTest::newRow("missing value")
        << QStringList{"800", "600", QString(), "20"} << QStringList{"width=800", "height=600"}
        << "'' is not a valid integer value";
    // "12.5" is refused, so three callbacks run and Left does not.
    QTest::newRow("fraction") << QStringList{"800", "600", "10", "12.5"}
                              << QStringList{"width=800", "height=600", "top=10"}
                              << "'12.5' is not a valid integer value";
    // 2147483648 is one more than INT_MAX and is refused.
    QTest::newRow("beyond int") << QStringList{"2147483648", "600", "10", "20"} << none
                                << "'2147483648' is not a valid integer value";
    // A leading space is not trimmed.
    QTest::newRow("padded") << QStringList{" 800", "600", "10", "20"} << none
                            << "' 800' is not a valid integer value";
    // Only decimal is taken, so "0x10" is refused.
    QTest::newRow("hexadecimal") << QStringList{"0x10", "600", "10", "20"} << none
                                 << "'0x10' is not a valid integer value";
    QTest::newRow("sign alone") << QStringList{"-", "600", "10", "20"} << none
                                << "'-' is not a valid integer value";
    // Accepted: "+7" and "007" both give 7, "-0" gives 0, and INT_MIN parses; the null error means
    // no exception is expected.
    QTest::newRow("signs and leading zeros")
        << QStringList{"+7", "007", "-0", "-2147483648"}
        << QStringList{"width=7", "height=7", "top=0", "left=-2147483648"} << QString();
}

void TestStoreOperations::restoreStopsAtTheFirstBadValue() {
    QFETCH(QStringList, stored);
    QFETCH(QStringList, applied);
    QFETCH(QString, error);

    const QStringList names = {QStringLiteral("Width"), QStringLiteral("Height"),
                               QStringLiteral("Top"), QStringLiteral("Left")};
    QList<std::pair<QString, QString>> values;
    // A null entry is skipped, so that value name never exists in the key.
    for (int i = 0; i < names.size(); ++i) {
        if (!stored[i].isNull())
            values.append({names[i], stored[i]});
    }
    writeValues(m_file, geometryKey, values);

    RecordingTarget window;
    // Both paths fall through to the final comparison, so callbacks made before a throw are
    // checked too.
    try {
        Store().RestoreGeometry(window.target());
        // Reaching here means no exception was thrown, which only a row with a null error may
        // expect.
        QVERIFY2(error.isEmpty(), "no conversion error");
    } catch (const ConversionError &e) {
        // The message must match exactly, including the quoted bad text.
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
    // Calls made before the error stay applied; nothing is undone.
    QCOMPARE(window.calls, applied);
}

void TestStoreOperations::everyOperationReportsAStoreError() {
    // init removed the folder, so it is made again before the junk file is written into it.
    QVERIFY(QDir().mkpath(QFileInfo(m_file).path()));
    const QByteArray junk("not a store\n");
    // A file that exists but is not a store, so every operation must fail on opening it, not find
    // it missing.
    QVERIFY(writeFile(m_file, junk));

    const Store store;
    RecordingTarget window;
    // Every reading and writing operation, each of which must throw a RegistryError that names the
    // file.
    const std::function<void()> operations[] = {
        [&] { store.LoadPingList(); },
        [&] { store.LoadFavourites(); },
        [&] { store.loadRecordedHosts(); },
        [&] { HostsReadAhead(m_file).take(); }, // thrown on its thread, caught on ours
        [&] { store.AddFavourite(QStringLiteral("10.0.0.1"), QStringLiteral("Home")); },
        [&] { store.DeleteRecordedList(); },
        [&] { store.SaveGeometry(1, 2, 3, 4); },
        [&] { store.RestoreGeometry(window.target()); },
    };
    // Each operation runs against the same junk file, so no operation may leave it changed for the
    // next one.
    for (const auto &operation : operations) {
        try {
            operation();
            // QFAIL records the failure and returns from the test function; it does not throw, so
            // the catch below cannot hide it.
            QFAIL("no error");
        } catch (const RegistryError &e) {
            // The message must contain the file path; on failure the message itself is printed.
            QVERIFY2(QString::fromUtf8(e.what()).contains(m_file), e.what());
        }
    }
    // RestoreGeometry failed before calling any callback.
    QVERIFY(window.calls.isEmpty());
    // Even the write operations left the junk file byte for byte as it was.
    QCOMPARE(fileBytes(m_file), junk);
}

void TestStoreOperations::storeOfAnOlderVersionIsConvertedOnItsFirstWrite() {
    const Store store = storeOn(QDate(2026, 4, 5));
    store.AddFavourite(QStringLiteral("10.0.0.1"), QStringLiteral("Home"));
    store.SaveGeometry(800, 600, 10, 20);
    // The helper converts the new file so that journalFormat reports 1, as a store written in the
    // older way would.
    QVERIFY(toRollbackJournal(m_file));
    QCOMPARE(journalFormat(m_file), 1);
    // After the conversion the folder holds the store file alone, with nothing beside it.
    const QStringList older = folderEntries(QFileInfo(m_file).path());
    QCOMPARE(older, QStringList{QStringLiteral("registry.db")});

    // Reading leaves the file as it is.
    const QByteArray before = fileBytes(m_file);
    const QList<RecordedHost> hosts = {{QStringLiteral("10.0.0.1"), QStringLiteral("Home")}};
    // Reading the converted file still returns its data.
    QCOMPARE(store.LoadPingList(), hosts);
    QCOMPARE(store.LoadFavourites().size(), 1);
    // The reads changed neither the file nor the folder listing.
    QCOMPARE(fileBytes(m_file), before);
    QCOMPARE(folderEntries(QFileInfo(m_file).path()), older);

    // The first write turns it to write-ahead logging, with everything in it kept.
    store.AddFavourite(QStringLiteral("10.0.0.2"), QStringLiteral("Work"));
    QCOMPARE(journalFormat(m_file), 2);
    // The old favourite and the new one both come back, both stamped 5 April 2026 as "05/04/2026".
    const QList<Favourite> favourites = {{QStringLiteral("Home"), QStringLiteral("05/04/2026")},
                                         {QStringLiteral("Work"), QStringLiteral("05/04/2026")}};
    QCOMPARE(store.LoadFavourites(), favourites);
    RecordingTarget window;
    // The geometry saved before the conversion survives it.
    store.RestoreGeometry(window.target());
    QCOMPARE(window.calls, (QStringList{QStringLiteral("width=800"), QStringLiteral("height=600"),
                                        QStringLiteral("top=20"), QStringLiteral("left=10")}));
    // The database's own integrity check must report "ok" after the conversion.
    QCOMPARE(integrityCheck(m_file), QStringLiteral("ok"));
}

// Runs the tests without a GUI application object; the store needs none.
QTEST_GUILESS_MAIN(TestStoreOperations)
#include "tst_storeops.moc"
