// A separate process that writes to a store, for the tests that need real processes: killed
// mid-write, two writers at once, a writer without the rights to write, a full disk.
//
//   store_writer [--max-file-size BYTES] FILE add PREFIX [COUNT]
//       AddFavourite("PREFIX-i", "Host i of PREFIX") for i = 0, 1, ... (COUNT times, or until
//       killed). Prints "ready" first, then i once the call has returned.
//   store_writer FILE geometry FIRST [COUNT]
//       SaveGeometry(i, i + 1, i + 2, i + 3) for i = FIRST, FIRST + 1, ... (COUNT times, or
//       until killed). Prints "ready" first, then i once the call has returned.
//   store_writer FILE rewrite ROUNDS
//       ROUNDS times: DeleteRecordedList, then AddFavourite("10.0.0.k", "Host k, round r") for
//       k = 0 .. 7. Prints r after each round.
//   store_writer [--max-file-size BYTES] FILE write KEY NAME LENGTH
//       Writes a text of LENGTH characters to value NAME of KEY.
//   store_writer FILE read KEY
//       Prints the values of KEY as NAME=DATA lines.
//
// Exits 0 on success, 1 with the error message on stderr when the store fails, 2 on bad usage.

#include "store/registry.h"
#include "store/store.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <unistd.h>

namespace {

constexpr int rewriteHosts = 8;

int usage() {
    std::fputs("usage: store_writer [--max-file-size BYTES] FILE add PREFIX [COUNT]\n"
               "       store_writer FILE geometry FIRST [COUNT]\n"
               "       store_writer FILE rewrite ROUNDS\n"
               "       store_writer [--max-file-size BYTES] FILE write KEY NAME LENGTH\n"
               "       store_writer FILE read KEY\n",
               stderr);
    return 2;
}

// Straight to the file descriptor, unbuffered: a line the test reads is a write that returned.
void printLine(const QByteArray &line) {
    const QByteArray out = line + '\n';
    qsizetype done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, out.constData() + done, size_t(out.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

// Stands in for a full disk: writes past the limit come back short, which is what SQLite
// gets from a full disk too. SIGXFSZ is ignored so that the write fails instead of killing us.
bool limitFileSize(const QString &bytes) {
    bool ok = false;
    const qulonglong limit = bytes.toULongLong(&ok);
    if (!ok)
        return false;
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    return ::setrlimit(RLIMIT_FSIZE, &rl) == 0;
}

int run(QStringList args) {
    if (args.size() >= 2 && args[0] == QLatin1String("--max-file-size")) {
        if (!limitFileSize(args[1]))
            return usage();
        args = args.mid(2);
    }
    if (args.size() < 3)
        return usage();
    const QString file = args[0];
    const QString command = args[1];
    if (command == QLatin1String("add") && args.size() <= 4) {
        const QString prefix = args[2];
        bool ok = true;
        const qint64 count = args.size() == 4 ? args[3].toLongLong(&ok) : -1;
        if (!ok)
            return usage();
        const Store store(file);
        printLine("ready");
        for (qint64 i = 0; count < 0 || i < count; ++i) {
            store.AddFavourite(QStringLiteral("%1-%2").arg(prefix).arg(i),
                               QStringLiteral("Host %1 of %2").arg(i).arg(prefix));
            printLine(QByteArray::number(i));
        }
        return 0;
    }
    if (command == QLatin1String("geometry") && args.size() <= 4) {
        bool ok = false;
        const int first = args[2].toInt(&ok);
        bool countOk = true;
        const qint64 count = args.size() == 4 ? args[3].toLongLong(&countOk) : -1;
        if (!ok || !countOk)
            return usage();
        const Store store(file);
        printLine("ready");
        for (qint64 i = 0; count < 0 || i < count; ++i) {
            const int value = first + int(i);
            store.SaveGeometry(value, value + 1, value + 2, value + 3);
            printLine(QByteArray::number(value));
        }
        return 0;
    }
    if (command == QLatin1String("rewrite") && args.size() == 3) {
        bool ok = false;
        const int rounds = args[2].toInt(&ok);
        if (!ok)
            return usage();
        const Store store(file);
        for (int round = 0; round < rounds; ++round) {
            store.DeleteRecordedList();
            for (int k = 0; k < rewriteHosts; ++k)
                store.AddFavourite(QStringLiteral("10.0.0.%1").arg(k),
                                   QStringLiteral("Host %1, round %2").arg(k).arg(round));
            printLine(QByteArray::number(round));
        }
        return 0;
    }
    if (command == QLatin1String("write") && args.size() == 5) {
        bool ok = false;
        const qsizetype length = args[4].toLongLong(&ok);
        if (!ok)
            return usage();
        Registry registry(file);
        registry.OpenKey(args[2], true);
        registry.WriteString(args[3], QString(length, u'x'));
        return 0;
    }
    if (command == QLatin1String("read") && args.size() == 3) {
        Registry registry(file);
        if (registry.OpenKey(args[2], false)) {
            for (const QString &name : registry.GetValueNames())
                printLine((name + u'=' + registry.ReadString(name)).toUtf8());
        }
        return 0;
    }
    return usage();
}

} // namespace

int main(int argc, char **argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QFile::decodeName(argv[i]));
    try {
        return run(args);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
