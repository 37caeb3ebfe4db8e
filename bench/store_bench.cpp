// What the store's operations cost on this machine: microseconds per call, the median of many
// calls, on a store in a temporary XDG config folder. Prints figures; asserts nothing. Run it
// beside a disk writer (dd ... oflag=direct in a loop) to see the cost on a busy disk.

#include "store/registry.h"
#include "store/store.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

} // namespace

int main() {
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
