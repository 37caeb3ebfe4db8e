// ICMP echo responder for the test network. It stands in for the kernel's own echo (switched
// off in the test host) so the ping engine can be fed delayed, duplicated and wrong replies.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t echoReplyType = 0;
constexpr std::uint8_t echoRequestType = 8;
constexpr std::size_t icmpHeaderSize = 8;
constexpr int replyTtl = 64;
// A flood must not eat the test machine's memory; beyond this, requests are dropped.
constexpr std::size_t maxQueuedBytes = 64u << 20;
// Bound the work per wake-up so due replies are not starved by a flood of requests.
constexpr int maxReadsPerWake = 64;
// How long a bogus echo request we sent may take to come back to us (see Responder::loopedBack).
constexpr auto loopWindow = std::chrono::seconds(1);

volatile sig_atomic_t g_stop = 0;

void onStopSignal(int) {
    g_stop = 1;
}

struct Options {
    Clock::duration delay{};
    Clock::duration bogusLead{};
    bool duplicate = false;
    bool bogus = false;
    std::optional<in_addr> altSource;
    std::string readyFile;
    bool quiet = false;
};

void usage() {
    std::fputs("usage: lab_responder [--delay MS] [--duplicate] [--bogus] [--bogus-lead MS]\n"
               "                     [--alt-source ADDR] [--ready-file PATH] [--quiet]\n",
               stderr);
}

std::optional<Options> parseArgs(int argc, char **argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--duplicate") {
            opt.duplicate = true;
        } else if (arg == "--bogus") {
            opt.bogus = true;
        } else if (arg == "--quiet") {
            opt.quiet = true;
        } else if ((arg == "--delay" || arg == "--bogus-lead") && hasValue) {
            const std::string_view v = argv[++i];
            double ms = 0;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), ms);
            // An hour is far beyond any test; the cap keeps the conversion below in range.
            if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(ms) || ms < 0 ||
                ms > 3600e3) {
                return std::nullopt;
            }
            (arg == "--delay" ? opt.delay : opt.bogusLead) =
                std::chrono::nanoseconds(std::llround(ms * 1e6));
        } else if (arg == "--alt-source" && hasValue) {
            in_addr a{};
            if (inet_pton(AF_INET, argv[++i], &a) != 1) {
                return std::nullopt;
            }
            opt.altSource = a;
        } else if (arg == "--ready-file" && hasValue) {
            opt.readyFile = argv[++i];
            if (opt.readyFile.empty()) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
    return opt;
}

std::uint16_t get16(const Bytes &b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

void put16(Bytes &b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

// Internet checksum; a message carrying a correct checksum sums to 0.
std::uint16_t checksum(const std::uint8_t *p, std::size_t n) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        sum += static_cast<std::uint32_t>(p[i] << 8 | p[i + 1]);
    }
    if (n % 2 != 0) {
        sum += static_cast<std::uint32_t>(p[n - 1] << 8);
    }
    while (sum >> 16 != 0) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

void setChecksum(Bytes &icmp) {
    put16(icmp, 2, 0);
    put16(icmp, 2, checksum(icmp.data(), icmp.size()));
}

std::uint64_t fnv1a(const Bytes &b) {
    std::uint64_t h = 14695981039346656037ull;
    for (const std::uint8_t c : b) {
        h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

bool setOpt(int fd, int level, int name, const void *value, socklen_t len, const char *what) {
    if (setsockopt(fd, level, name, value, len) == 0) {
        return true;
    }
    std::fprintf(stderr, "lab_responder: %s: %s\n", what, std::strerror(errno));
    return false;
}

// Raw ICMP socket; `accept` is a bit mask of the ICMP types the kernel should hand us.
int openRawSocket(std::uint32_t accept) {
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        std::fprintf(stderr, "lab_responder: raw socket: %s\n", std::strerror(errno));
        return -1;
    }
    const icmp_filter filter{~accept};
    if (!setOpt(fd, IPPROTO_IP, IP_TTL, &replyTtl, sizeof replyTtl, "IP_TTL") ||
        !setOpt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter, "ICMP_FILTER")) {
        close(fd);
        return -1;
    }
    return fd;
}

struct Request {
    Clock::time_point due;
    sockaddr_in peer{};
    std::optional<in_addr> local; // where the request was addressed; replies leave from there
    Bytes reply;                  // the correct reply, checksum set
    bool bogusOnly = false;       // send only the wrong answers (they lead the real one)
};

class Responder {
public:
    Responder(const Options &opt, int fd, int altFd) : m_options(opt), m_fd(fd), m_altFd(altFd) {}

    int run(const sigset_t &waitMask) {
        while (g_stop == 0) {
            sendDue();
            timespec timeout{};
            timespec *tp = nullptr;
            if (!m_queue.empty()) {
                const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    m_queue.front().due - Clock::now());
                const auto ns = std::max<std::int64_t>(left.count(), 0);
                timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
                timeout.tv_nsec = static_cast<long>(ns % 1000000000);
                tp = &timeout;
            }
            pollfd pfd{m_fd, POLLIN, 0};
            const int r = ppoll(&pfd, 1, tp, &waitMask);
            if (r < 0 && errno != EINTR) {
                std::fprintf(stderr, "lab_responder: ppoll: %s\n", std::strerror(errno));
                return 1;
            }
            if (r > 0 && (pfd.revents & POLLIN) != 0) {
                readRequests();
            }
        }
        return 0;
    }

private:
    void readRequests() {
        for (int i = 0; i < maxReadsPerWake; ++i) {
            sockaddr_in from{};
            iovec iov{m_buffer.data(), m_buffer.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(m_fd, &msg, MSG_DONTWAIT);
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && !m_options.quiet) {
                    std::fprintf(stderr, "lab_responder: recvmsg: %s\n", std::strerror(errno));
                }
                return;
            }
            const auto arrived = Clock::now();
            if ((msg.msg_flags & MSG_TRUNC) != 0 || msg.msg_namelen < sizeof from ||
                from.sin_family != AF_INET) {
                continue;
            }
            std::optional<in_addr> local;
            for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO &&
                    c->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
                    in_pktinfo info{};
                    std::memcpy(&info, CMSG_DATA(c), sizeof info);
                    local = info.ipi_spec_dst;
                }
            }
            handlePacket(static_cast<std::size_t>(n), from, local, arrived);
        }
    }

    void handlePacket(std::size_t n, const sockaddr_in &from, std::optional<in_addr> local,
                      Clock::time_point arrived) {
        const std::uint8_t *p = m_buffer.data();
        if (n < 20 || p[0] >> 4 != 4) {
            return;
        }
        const std::size_t ihl = (p[0] & 0x0fu) * 4u;
        const std::size_t total = static_cast<std::size_t>(p[2] << 8 | p[3]);
        if (ihl < 20 || total < ihl + icmpHeaderSize || total > n) {
            return;
        }
        const std::uint8_t *icmp = p + ihl;
        const std::size_t len = total - ihl; // trailing bytes past the IP length are padding
        if (icmp[0] != echoRequestType || icmp[1] != 0 || checksum(icmp, len) != 0) {
            return;
        }
        Bytes reply(icmp, icmp + len);
        if (loopedBack(from.sin_addr, reply)) {
            return;
        }
        reply[0] = echoReplyType;
        setChecksum(reply);
        if (m_queuedBytes + reply.size() > maxQueuedBytes) {
            if (!m_options.quiet) {
                std::fputs("lab_responder: queue full, request dropped\n", stderr);
            }
            return;
        }
        // With a lead, the wrong answers go out that long before the real one, so a requester
        // that took one of them for the reply would show a shorter round trip.
        if (m_options.bogus && m_options.bogusLead > Clock::duration::zero()) {
            const auto lead = std::min(m_options.bogusLead, m_options.delay);
            enqueue(Request{arrived + m_options.delay - lead, from, local, reply, true});
        }
        enqueue(Request{arrived + m_options.delay, from, local, std::move(reply)});
    }

    // Kept in due order; leads can put a new entry before older ones.
    void enqueue(Request r) {
        m_queuedBytes += r.reply.size();
        const auto at = std::upper_bound(m_queue.begin(), m_queue.end(), r.due,
                                         [](auto due, const Request &q) { return due < q.due; });
        m_queue.insert(at, std::move(r));
    }

    // The bogus echo request is byte for byte the request it answers. When the requester is
    // on this host it reaches our own socket; answering it would start an endless chain.
    bool loopedBack(in_addr from, const Bytes &request) {
        const auto now = Clock::now();
        while (!m_sentRequests.empty() && m_sentRequests.front().expiry <= now) {
            m_sentRequests.pop_front();
        }
        const std::uint64_t h = fnv1a(request);
        for (auto it = m_sentRequests.begin(); it != m_sentRequests.end(); ++it) {
            if (it->to == from.s_addr && it->hash == h && it->size == request.size()) {
                m_sentRequests.erase(it);
                return true;
            }
        }
        return false;
    }

    void sendDue() {
        const auto now = Clock::now();
        while (!m_queue.empty() && m_queue.front().due <= now) {
            const Request r = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedBytes -= r.reply.size();
            const bool leadingBogus = m_options.bogusLead > Clock::duration::zero();
            if (m_options.bogus && (r.bogusOnly || !leadingBogus)) {
                sendBogus(r);
            }
            if (r.bogusOnly) {
                continue;
            }
            send(m_fd, r.reply, r);
            if (m_options.duplicate) {
                send(m_fd, r.reply, r);
            }
        }
    }

    void sendBogus(const Request &r) {
        const std::size_t data = r.reply.size() - icmpHeaderSize;
        Bytes b = r.reply;
        put16(b, 4, get16(b, 4) + 1u); // identifier + 1
        setChecksum(b);
        send(m_fd, b, r);

        b = r.reply;
        put16(b, 6, get16(b, 6) - 1u); // sequence - 1
        setChecksum(b);
        send(m_fd, b, r);

        b = r.reply;
        b[2] ^= 0x55;
        b[3] ^= 0x55;
        send(m_fd, b, r);

        // With no data there is nothing to flip or cut; these would be the correct reply.
        if (data > 0) {
            b = r.reply;
            b[icmpHeaderSize] ^= 0xff;
            setChecksum(b);
            send(m_fd, b, r);

            b = r.reply;
            b.resize(icmpHeaderSize + data / 2);
            setChecksum(b);
            send(m_fd, b, r);
        }

        b = r.reply;
        b[0] = echoRequestType;
        setChecksum(b);
        m_sentRequests.push_back(
            SentRequest{Clock::now() + loopWindow, r.peer.sin_addr.s_addr, fnv1a(b), b.size()});
        send(m_fd, b, r);

        // From the address the request went to, this would be a correct reply, not a wrong one.
        if (m_altFd >= 0 && !(r.local && r.local->s_addr == m_options.altSource->s_addr)) {
            sendPacket(m_altFd, r.reply, r.peer, std::nullopt);
        }
    }

    void send(int fd, const Bytes &icmp, const Request &r) {
        sendPacket(fd, icmp, r.peer, r.local);
    }

    void sendPacket(int fd, const Bytes &icmp, const sockaddr_in &to, std::optional<in_addr> from) {
        iovec iov{const_cast<std::uint8_t *>(icmp.data()), icmp.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))]{};
        msghdr msg{};
        msg.msg_name = const_cast<sockaddr_in *>(&to);
        msg.msg_namelen = sizeof to;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        if (from) {
            // Answer from the address the request was sent to, as the kernel's echo does; the
            // host may have several.
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            cmsghdr *c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = IPPROTO_IP;
            c->cmsg_type = IP_PKTINFO;
            c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo info{};
            info.ipi_spec_dst = *from;
            std::memcpy(CMSG_DATA(c), &info, sizeof info);
        }
        if (sendmsg(fd, &msg, MSG_DONTWAIT) < 0 && !m_options.quiet) {
            std::fprintf(stderr, "lab_responder: sendmsg: %s\n", std::strerror(errno));
        }
    }

    struct SentRequest {
        Clock::time_point expiry;
        in_addr_t to;
        std::uint64_t hash;
        std::size_t size;
    };

    const Options &m_options;
    int m_fd;
    int m_altFd;
    std::deque<Request> m_queue;
    std::size_t m_queuedBytes = 0;
    std::deque<SentRequest> m_sentRequests;
    std::vector<std::uint8_t> m_buffer = std::vector<std::uint8_t>(65536);
};

} // namespace

int main(int argc, char **argv) {
    const std::optional<Options> opt = parseArgs(argc, argv);
    if (!opt) {
        usage();
        return 2;
    }

    // The kernel's default 50 us timer slack would blur sub-millisecond delays.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    // Stop signals stay blocked except inside ppoll, so none is lost between check and wait.
    sigset_t stopSignals;
    sigset_t waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    const int one = 1;
    const int fd = openRawSocket(1u << echoRequestType);
    if (fd < 0 || !setOpt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one, "IP_PKTINFO")) {
        return 1;
    }
    int altFd = -1;
    if (opt->altSource) {
        // Only ever sends; requests to that address already reach the main socket.
        altFd = openRawSocket(0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr = *opt->altSource;
        if (altFd < 0 || bind(altFd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) < 0) {
            if (altFd >= 0) {
                std::fprintf(stderr, "lab_responder: bind alt source: %s\n", std::strerror(errno));
            }
            return 1;
        }
    }

    if (!opt->readyFile.empty()) {
        const int rf = open(opt->readyFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (rf < 0) {
            std::fprintf(stderr, "lab_responder: %s: %s\n", opt->readyFile.c_str(),
                         std::strerror(errno));
            return 1;
        }
        close(rf);
    }

    Responder responder(*opt, fd, altFd);
    return responder.run(waitMask);
}
