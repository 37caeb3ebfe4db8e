// echo_bench: sends echoes through TICMP and prints, for each, what the caller sees and how
// long the call took. A diagnostic tool and the engine's benchmark; it asserts nothing.
//
//   echo_bench [-6] [--helper] [--size N] [--timeout MS] [--count N] [--interval MS] HOST
//
// HOST is a dotted or IPv6 address or a name; -6 takes a name's IPv6 address even where it has
// an IPv4 one; --helper sends through the echo helper even where ping sockets are allowed.

#include "ping/hosttext.h"
#include "ping/icmp.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

int usage() {
    std::fprintf(stderr, "usage: echo_bench [-6] [--helper] [--size N] [--timeout MS] [--count N] "
                         "[--interval MS] HOST\n");
    return 2;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A name's first IPv6 address in its canonical text, or the text itself when it is an address
// or has none (the echo client then says why).
QString ipv6Target(const QString &host) {
    if (hosttext::addressFamily(host) != hosttext::Family::None)
        return host;
    const QHostInfo info = QHostInfo::fromName(host);
    for (const QHostAddress &address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv6Protocol)
            return hosttext::canonicalTarget(address.toString());
    }
    return host;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    int size = 56, timeout = 4000, count = 1, interval = 0;
    QString host;
    bool ipv6 = false;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        int *target = arg == "--size"       ? &size
                      : arg == "--timeout"  ? &timeout
                      : arg == "--count"    ? &count
                      : arg == "--interval" ? &interval
                                            : nullptr;
        if (arg == "-6") {
            ipv6 = true;
        } else if (arg == "--helper") {
            echo::setAlwaysUseHelper(true);
        } else if (target) {
            bool ok = false;
            if (i + 1 >= args.size() || (*target = args[++i].toInt(&ok), !ok))
                return usage();
        } else if (host.isEmpty() && !arg.startsWith("--")) {
            host = arg;
        } else {
            return usage();
        }
    }
    if (host.isEmpty() || count < 1 || interval < 0)
        return usage();
    if (ipv6)
        host = ipv6Target(host);

    QTextStream out(stdout);
    try {
        TICMP icmp;
        icmp.SetSize(size);
        icmp.SetTimeout(timeout);
        out << "socket=" << icmp.socketKind() << Qt::endl;
        icmp.OnDisplay = [&](TICMP *, const QString &msg) { out << "# " << msg << Qt::endl; };
        icmp.SetAddress(host);
        out << "target=" << icmp.HostIP() << Qt::endl;

        std::vector<double> elapsed, rtts;
        int replies = 0;
        const double cpuBefore = cpuSeconds();
        for (int seq = 1; seq <= count; ++seq) {
            const auto start = std::chrono::steady_clock::now();
            const int result = icmp.Ping();
            const auto end = std::chrono::steady_clock::now();
            const double us = std::chrono::duration<double, std::micro>(end - start).count();
            const TIcmpEchoReply reply = icmp.Reply();
            out << "seq=" << seq << " replies=" << result << " rtt_ms=" << reply.RoundTripTime
                << " status=" << reply.Status << " last_error=" << icmp.LastError()
                << " elapsed_us=" << qint64(us) << Qt::endl;
            elapsed.push_back(us);
            if (result > 0) {
                ++replies;
                rtts.push_back(reply.RoundTripTime);
            }
            if (interval > 0 && seq < count)
                std::this_thread::sleep_for(std::chrono::milliseconds(interval));
        }
        const double cpu = cpuSeconds() - cpuBefore;

        std::sort(elapsed.begin(), elapsed.end());
        const double median = elapsed[elapsed.size() / 2];
        out << "# " << count << " echoes, " << replies << " replies; elapsed_us min "
            << qint64(elapsed.front()) << " median " << qint64(median) << " max "
            << qint64(elapsed.back()) << "; cpu " << qint64(cpu * 1e6) << " us in all ("
            << qint64(cpu * 1e6 / count) << " us per echo)" << Qt::endl;
        return 0;
    } catch (const TICMPException &e) {
        out << e.what();
        if (e.systemError())
            out << ": " << e.systemErrorText();
        out << Qt::endl;
        return 1;
    }
}
