// What the store's operations cost on this machine: microseconds per call, the median of many
// calls, on a store in a temporary XDG config folder. Prints figures; asserts nothing. Run it
// beside a disk writer (dd ... oflag=direct in a loop) to see the cost on a busy disk.
//
//   store_bench                   the operations, one by one
//   store_bench --hosts N         loading and importing N hosts: a statement per value (as the
//                                 store did before its batches) beside the batched operations
//   store_bench --fill N          records N hosts in the store of $XDG_CONFIG_HOME and ends

#include "store/registry.h"
#include "store/store.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <vector>

namespace {

// Times `call` alone; `prepare` runs before each call, untimed.
void report(const char *what, int calls, const std::function<void(int)> &call,
            const std::function<void(int)> &prepare = {}) {
    std::vector<double> micros;
    micros.reserve(size_t(calls));
    for (int i = 0; i < calls; ++i) {
        if (prepare)
            prepare(i);
        const auto start = std::chrono::steady_clock::now();
        call(i);
        const auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("%-46s %10.1f us  (median of %d; fastest %.1f, slowest %.1f)\n", what,
                micros[micros.size() / 2], calls, micros.front(), micros.back());
    std::fflush(stdout);
}

QList<DatedHost> madeUpHosts(int count) {
    QList<DatedHost> hosts;
    for (int i = 0; i < count; ++i) {
        const QString address =
            QStringLiteral("10.%1.%2.%3").arg(1 + i / 65536).arg(i / 256 % 256).arg(i % 256);
        hosts.append({address, QStringLiteral("Server ") + address, QStringLiteral("14/12/2026")});
    }
    return hosts;
}

// What loading and importing cost with one statement per value, as the store did before it
// read and wrote in batches, beside the batched operations; each on a fresh store.
int hostsBench(int count) {
    const QList<DatedHost> hosts = madeUpHosts(count);
    const QString file = Store::defaultFilePath();
    const auto fresh = [&file](int) {
        Registry::closeFiles();
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(file + QLatin1String(suffix));
    };
    const Store store(file);
    std::printf(
        "%d hosts: one statement per value (as before the batches) beside the batched operations\n",
        count);
    const auto perValueImport = [&](int) {
        Registry registry(file);
        Registry::WriteTransaction transaction(registry, Durability::PowerSafe);
        registry.OpenKey(Store::keyPath(Store::RecordKeyName), true);
        for (const DatedHost &host : hosts)
            registry.WriteString(host.address, host.name);
        registry.OpenKey(Store::keyPath(Store::DateKeyName), true);
        for (const DatedHost &host : hosts)
            registry.WriteString(host.address, host.dateAdded);
        transaction.commit();
    };
    report("import, a WriteString per value", 10, perValueImport, fresh);
    report(
        "import, addFavourites", 10, [&](int) { store.addFavourites(hosts); }, fresh);
    const auto perValueLoad = [&](int) {
        Registry registry(file);
        const Registry::ReadTransaction snapshot(registry);
        registry.OpenKey(Store::keyPath(Store::RecordKeyName), false);
        QList<DatedHost> read;
        for (const QString &address : registry.GetValueNames())
            read.append({address, registry.ReadString(address)});
        registry.OpenKey(Store::keyPath(Store::DateKeyName), false);
        for (DatedHost &host : read)
            host.dateAdded = registry.ReadString(host.address);
        if (read != hosts)
            throw std::runtime_error("the per-value load lost hosts");
    };
    report("load, a ReadString per value", 10, perValueLoad);
    report("load, loadRecordedHosts", 10, [&](int) {
        if (store.loadRecordedHosts() != hosts)
            throw std::runtime_error("loadRecordedHosts lost hosts");
    });
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    const bool fill = argc == 3 && std::strcmp(argv[1], "--fill") == 0;
    if (fill || (argc == 3 && std::strcmp(argv[1], "--hosts") == 0)) {
        const int count = std::atoi(argv[2]);
        QTemporaryDir config;
        if (!fill)
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        try {
            if (!fill)
                return hostsBench(count);
            Store().addFavourites(madeUpHosts(count));
            return 0;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "store_bench: %s\n", e.what());
            return 1;
        }
    }

    QTemporaryDir config;
    if (!config.isValid()) {
        std::fprintf(stderr, "store_bench: no temporary folder: %s\n",
                     qPrintable(config.errorString()));
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    try {
        const Store store;
        std::printf("store file: %s\n", qPrintable(store.filePath()));

        store.SaveGeometry(800, 600, 100, 50);
        report("SaveGeometry, unchanged", 5000,
               [&](int) { store.SaveGeometry(800, 600, 100, 50); });
        report("SaveGeometry, window moved (2 values)", 200,
               [&](int i) { store.SaveGeometry(800, 600, 100 + i % 2, 50 + i % 2); });
        report("SaveGeometry, all 4 values changed", 200, [&](int i) {
            store.SaveGeometry(800 + i % 2, 600 + i % 2, 101 + i % 2, 51 + i % 2);
        });
        // The end of the program: the window's place goes from the log into the file.
        report(
            "Closing the file after a geometry save", 200, [&](int) { Registry::closeFiles(); },
            [&](int i) { store.SaveGeometry(800 + i % 2, 600, 100, 50); });
        report("RestoreGeometry", 2000, [&](int) { store.RestoreGeometry({}); });
        // The first operation of a run opens the file; later ones find it open.
        report("RestoreGeometry, file not open yet", 500, [&](int) {
            Registry::closeFiles();
            store.RestoreGeometry({});
        });

        // Fills the list for the loads below.
        report("AddFavourite, new address (to 1,000 hosts)", 1000, [&](int i) {
            store.AddFavourite(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256),
                               QStringLiteral("Game server %1").arg(i));
        });
        report("AddFavourite, recorded address", 200, [&](int i) {
            store.AddFavourite(QStringLiteral("10.0.0.1"), QStringLiteral("Renamed %1").arg(i));
        });
        report("LoadPingList, 1,000 hosts", 200, [&](int) {
            if (store.LoadPingList().size() != 1000)
                throw std::runtime_error("LoadPingList lost hosts");
        });
        report("LoadFavourites, 1,000 hosts", 200, [&](int) { store.LoadFavourites(); });
    } catch (const std::exception &e) {
        std::fprintf(stderr, "store_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
