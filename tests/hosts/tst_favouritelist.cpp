// The favourite list over a real store file: what it shows follows what was written, in the
// store's order, one row per address however it is spelt, with signals for whatever shows it.

#include "hosts/favouritelist.h"
#include "store/registry.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestFavouriteList : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_config;

    static QStringList rows(const FavouriteList &list) {
        QStringList shown;
        for (qsizetype row = 0; row < list.size(); ++row)
            shown << list.at(row).address + u'|' + list.at(row).name + u'|' +
                         list.at(row).dateAdded;
        return shown;
    }

private slots:
    void init() {
        m_config = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", m_config->path().toUtf8());
    }

    // Recorded again (in other letters too), a host keeps its row and takes the new name and
    // date; new ones come last, told in one batch.
    void recordingUpdatesInPlaceAndAppends() {
        const Store store(Store::defaultFilePath());
        FavouriteList list(store);
        QSignalSpy added(&list, &FavouriteList::added);
        QSignalSpy changed(&list, &FavouriteList::changed);
        list.record({{"fd5a:1::a", "Six", "01/02/2024"}, {"10.0.0.1", "Home", "02/02/2024"}});
        QCOMPARE(added.size(), 1);
        QCOMPARE(added[0][0].value<qsizetype>(), 0);
        QCOMPARE(added[0][1].value<qsizetype>(), 2);
        list.record({{"FD5A:1::A", "Six again", "03/02/2024"},
                     {"10.0.0.2", "Work", "04/02/2024"},
                     {"10.0.0.3", "Club", "05/02/2024"}});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].value<qsizetype>(), 0);
        QCOMPARE(added.size(), 2);
        QCOMPARE(added[1][0].value<qsizetype>(), 2);
        QCOMPARE(added[1][1].value<qsizetype>(), 2);
        // Recorded again as it stands, a host changes nothing that shows.
        list.record({{"10.0.0.2", "Work", "04/02/2024"}, {"10.0.0.1", "Home", "02/02/2024"}});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(added.size(), 2);
        // As the store holds them, which keeps the first spelling of an address.
        FavouriteList read(store);
        read.merge(store.loadRecordedHosts());
        QCOMPARE(rows(list), rows(read));
        QCOMPARE(list.size(), 4);
        QCOMPARE(list.at(0).name, QString("Six again"));
        QCOMPARE(list.rowOf("fd5a:1::A"), 0);
        QCOMPARE(list.rowOf("10.0.0.3"), 3);
        QCOMPARE(list.rowOf("10.0.0.4"), -1);
    }

    void renameKeepsRowAndDate() {
        const Store store(Store::defaultFilePath());
        FavouriteList list(store);
        list.record({{"10.0.0.1", "Home", "01/02/2024"}, {"10.0.0.2", "Work", "02/02/2024"}});
        QSignalSpy changed(&list, &FavouriteList::changed);
        QVERIFY(list.rename("10.0.0.2", "Office"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(rows(list),
                 (QStringList{"10.0.0.1|Home|01/02/2024", "10.0.0.2|Office|02/02/2024"}));
        QCOMPARE(store.LoadPingList().at(1).name, QString("Office"));
        QVERIFY(!list.rename("10.0.0.9", "Nobody"));
        QCOMPARE(changed.size(), 1);
    }

    void deleteAllEmptiesListAndStore() {
        const Store store(Store::defaultFilePath());
        FavouriteList list(store);
        list.record({{"10.0.0.1", "Home", "01/02/2024"}});
        QSignalSpy cleared(&list, &FavouriteList::cleared);
        list.deleteAll();
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(list.size(), 0);
        QCOMPARE(list.rowOf("10.0.0.1"), -1);
        QVERIFY(store.loadRecordedHosts().isEmpty());
        list.record({{"10.0.0.1", "Back", "02/02/2024"}});
        QCOMPARE(rows(list), QStringList{"10.0.0.1|Back|02/02/2024"});
    }

    // A store that refuses the write changes nothing shown.
    void aRefusedWriteShowsNothingNew() {
        QFile blocker(m_config->filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        qputenv("XDG_CONFIG_HOME", m_config->filePath("file/config").toUtf8());
        const Store store(Store::defaultFilePath());
        FavouriteList list(store);
        QSignalSpy added(&list, &FavouriteList::added);
        QVERIFY_THROWS_EXCEPTION(RegistryError, list.record({{"10.0.0.1", "Home", "01/02/2024"}}));
        QCOMPARE(list.size(), 0);
        QCOMPARE(added.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestFavouriteList)
#include "tst_favouritelist.moc"
