// A user-space cable for the test network's chains of routers: this kernel has no netem, so
// links with a delay and loss are made here. Each link joins two interfaces (ends of veth pairs
// that lead into router namespaces) with AF_PACKET sockets and carries every frame across after
// a fixed delay; frames towards the far end may be dropped at random; a split link hands the
// frames towards the far end to one of two far interfaces in turn, so two routers answer for
// one hop; a joined link gives the far end two near ones, as a shared segment behind those
// two routers. Plain POSIX, no Qt.
//
//   lab_cable [--ready-file PATH] [--seed N] --link NEAR FAR DELAY_US [--loss PERCENT]
//             [--split FAR2] [--join NEAR2] [--link ...]

#include "labprocess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t ethHeaderSize = 14;
// struct virtio_net_hdr, which PACKET_VNET_HDR puts before each frame (its header is not C++).
constexpr std::size_t vnetHeaderSize = 10;
constexpr std::size_t maxFrame = 65536 + vnetHeaderSize;
// A flood must not eat the test machine's memory; beyond this a direction drops frames.
constexpr std::size_t maxQueuedBytes = 16u << 20;
// Above ordinary processes, below the kernel's own real-time threads.
constexpr int realtimePriority = 10;
constexpr std::size_t maxFlows = 65536;
// Bound the work per wake-up so that due frames are not starved by a busy interface.
constexpr int maxReadsPerWake = 64;

using labprocess::g_stop;
using labprocess::setOpt;

struct LinkOptions {
    std::string near;
    std::string far;
    std::string far2;  // empty: not split
    std::string near2; // empty: not joined
    Clock::duration delay{};
    double loss = 0; // fraction of the frames towards the far end that are dropped
};

struct Options {
    std::vector<LinkOptions> links;
    std::string readyFile;
    std::uint64_t seed = 23;
};

void usage() {
    std::fputs("usage: lab_cable [--ready-file PATH] [--seed N]\n"
               "                 --link NEAR FAR DELAY_US [--loss PERCENT] [--split FAR2]\n"
               "                 [--join NEAR2]...\n",
               stderr);
}

template <typename T> bool parseNumber(std::string_view text, T &value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

std::optional<Options> parseArgs(int argc, char **argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const int left = argc - i - 1;
        if (arg == "--link" && left >= 3) {
            LinkOptions link;
            link.near = argv[++i];
            link.far = argv[++i];
            long long us = 0;
            // An hour is far beyond any test.
            if (!parseNumber(argv[++i], us) || us < 0 || us > 3600'000'000LL) {
                return std::nullopt;
            }
            link.delay = std::chrono::microseconds(us);
            opt.links.push_back(link);
        } else if (arg == "--loss" && left >= 1 && !opt.links.empty()) {
            double percent = 0;
            if (!parseNumber(std::string_view(argv[++i]), percent) || !(percent >= 0) ||
                percent > 100) {
                return std::nullopt;
            }
            opt.links.back().loss = percent / 100;
        } else if (arg == "--split" && left >= 1 && !opt.links.empty()) {
            opt.links.back().far2 = argv[++i];
        } else if (arg == "--join" && left >= 1 && !opt.links.empty()) {
            opt.links.back().near2 = argv[++i];
        } else if (arg == "--seed" && left >= 1) {
            if (!parseNumber(std::string_view(argv[++i]), opt.seed)) {
                return std::nullopt;
            }
        } else if (arg == "--ready-file" && left >= 1) {
            opt.readyFile = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    if (opt.links.empty()) {
        return std::nullopt;
    }
    return opt;
}

// A packet socket that takes every frame arriving at interface `name` and sends out of it.
// Frames carry a virtio header, so that a frame whose checksum the sender left to the device
// (veth passes that on) is sent on in the same state rather than with a wrong checksum.
int openPort(const std::string &name) {
    const unsigned index = if_nametoindex(name.c_str());
    if (index == 0) {
        std::fprintf(stderr, "lab_cable: no interface %s\n", name.c_str());
        return -1;
    }
    // No protocol until bind: a socket that has one at once is unhooked again by bind, which
    // waits for an RCU grace period, many times over for a lab's many ports.
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        std::fprintf(stderr, "lab_cable: packet socket: %s\n", std::strerror(errno));
        return -1;
    }
    const int one = 1;
    const int bufferSize = 4 << 20;
    packet_mreq promiscuous{};
    promiscuous.mr_ifindex = static_cast<int>(index);
    promiscuous.mr_type = PACKET_MR_PROMISC;
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = static_cast<int>(index);
    if (!setOpt(fd, SOL_PACKET, PACKET_VNET_HDR, &one, sizeof one, "PACKET_VNET_HDR") ||
        !setOpt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one,
                "PACKET_IGNORE_OUTGOING") ||
        !setOpt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &promiscuous, sizeof promiscuous,
                "promiscuous") ||
        !setOpt(fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize, "SO_RCVBUF") ||
        bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) < 0) {
        if (errno != 0) {
            std::fprintf(stderr, "lab_cable: %s: %s\n", name.c_str(), std::strerror(errno));
        }
        close(fd);
        return -1;
    }
    return fd;
}

struct Frame {
    Clock::time_point due;
    int outFd;
    std::vector<std::uint8_t> bytes; // virtio header and Ethernet frame
};

// One way along a link: frames read from `inFd` go out after `delay`.
struct Direction {
    int inFd = -1;
    std::vector<int> outFds; // two for a split link's way out and a joined link's way back
    bool alternate = false;  // a split way: each frame takes one of the two, in turn
    Clock::duration delay{};
    double loss = 0;
    std::deque<Frame> queue; // due times grow: the delay is the same for every frame
    std::size_t queuedBytes = 0;
    // A split way takes turns per probe flow (see flowKey), so that each hop's probes of one
    // prober alternate whatever else crosses the link between them.
    std::unordered_map<std::uint64_t, std::uint8_t> turns;
};

bool isMulticast(const std::uint8_t *frame) {
    return (frame[0] & 1u) != 0;
}

std::uint16_t etherType(const std::uint8_t *frame) {
    return static_cast<std::uint16_t>(frame[12] << 8 | frame[13]);
}

std::uint64_t mix(std::uint64_t h, const std::uint8_t *p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        h = (h ^ p[i]) * 1099511628211ull; // FNV-1a
    }
    return h;
}

// What a frame's turn is counted by: its addresses, its TTL (hop limit) and, for an echo
// request, its identifier; every other frame shares one count.
std::uint64_t flowKey(const std::uint8_t *frame, std::size_t size) {
    std::uint64_t h = 14695981039346656037ull;
    const std::uint8_t *ip = frame + ethHeaderSize;
    if (size >= ethHeaderSize + 20 && etherType(frame) == ETHERTYPE_IP) {
        const std::size_t ihl = (ip[0] & 0x0fu) * 4u;
        h = mix(h, ip + 8, 1);  // TTL
        h = mix(h, ip + 12, 8); // source and destination
        constexpr std::uint8_t icmp = 1;
        if (ip[9] == icmp && size >= ethHeaderSize + ihl + 8 && ip[ihl] == 8) {
            h = mix(h, ip + ihl + 4, 2);
        }
    } else if (size >= ethHeaderSize + 40 && etherType(frame) == ETHERTYPE_IPV6) {
        h = mix(h, ip + 7, 1);  // hop limit
        h = mix(h, ip + 8, 32); // source and destination
        constexpr std::uint8_t icmp6 = 58;
        if (ip[6] == icmp6 && size >= ethHeaderSize + 48 && ip[40] == 128) {
            h = mix(h, ip + 44, 2);
        }
    }
    return h;
}

// Loss falls on IP traffic only, never on ARP or neighbour discovery: a lossy link that made
// neighbours unreachable now and then would lose far more than it was told to.
bool mayDrop(const std::uint8_t *frame, std::size_t size) {
    if (size >= ethHeaderSize + 20 && etherType(frame) == ETHERTYPE_IP) {
        return true;
    }
    if (size >= ethHeaderSize + 41 && etherType(frame) == ETHERTYPE_IPV6) {
        constexpr std::uint8_t icmp6 = 58;
        const bool neighbourDiscovery = frame[ethHeaderSize + 6] == icmp6 &&
                                        frame[ethHeaderSize + 40] >= 133 &&
                                        frame[ethHeaderSize + 40] <= 137;
        return !neighbourDiscovery;
    }
    return false;
}

class Cable {
public:
    Cable(std::vector<Direction> directions, std::uint64_t seed)
        : m_directions(std::move(directions)), m_random(seed) {
        for (const Direction &d : m_directions) {
            m_polled.push_back({d.inFd, POLLIN, 0});
        }
    }

    int run(const sigset_t &waitMask) {
        while (g_stop == 0) {
            sendDue();
            std::optional<Clock::time_point> next;
            for (const Direction &d : m_directions) {
                if (!d.queue.empty() && (!next || d.queue.front().due < *next)) {
                    next = d.queue.front().due;
                }
            }
            timespec timeout{};
            if (next) {
                const auto ns = std::max<std::int64_t>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(*next - Clock::now())
                        .count(),
                    0);
                timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
                timeout.tv_nsec = static_cast<long>(ns % 1000000000);
            }
            const int r =
                ppoll(m_polled.data(), m_polled.size(), next ? &timeout : nullptr, &waitMask);
            if (r < 0 && errno != EINTR) {
                std::fprintf(stderr, "lab_cable: ppoll: %s\n", std::strerror(errno));
                return 1;
            }
            for (std::size_t i = 0; r > 0 && i < m_polled.size(); ++i) {
                if ((m_polled[i].revents & POLLERR) != 0) {
                    // An interface gone down or away: taking the error clears it, or the next
                    // ppoll would return at once, for ever, at real-time priority.
                    int error = 0;
                    socklen_t length = sizeof error;
                    getsockopt(m_polled[i].fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    std::fprintf(stderr, "lab_cable: %s\n", std::strerror(error));
                }
                if ((m_polled[i].revents & POLLIN) != 0) {
                    readFrames(m_directions[i]);
                }
            }
        }
        return 0;
    }

private:
    void readFrames(Direction &d) {
        for (int i = 0; i < maxReadsPerWake; ++i) {
            const ssize_t n = recv(d.inFd, m_buffer.data(), m_buffer.size(), MSG_TRUNC);
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    std::fprintf(stderr, "lab_cable: recv: %s\n", std::strerror(errno));
                }
                return;
            }
            const auto arrived = Clock::now();
            const auto size = static_cast<std::size_t>(n);
            if (size > m_buffer.size() || size < vnetHeaderSize + ethHeaderSize) {
                continue;
            }
            const std::uint8_t *frame = m_buffer.data() + vnetHeaderSize;
            const std::size_t frameSize = size - vnetHeaderSize;
            if (d.loss > 0 && mayDrop(frame, frameSize) && m_uniform(m_random) < d.loss) {
                continue;
            }
            if (d.queuedBytes + size > maxQueuedBytes) {
                continue;
            }
            std::vector<int> outs = d.outFds;
            if (d.alternate && !isMulticast(frame)) {
                // Probe flows come and go; the turns of a long run must not grow without end.
                if (d.turns.size() > maxFlows) {
                    d.turns.clear();
                }
                outs = {d.outFds[d.turns[flowKey(frame, frameSize)]++ % d.outFds.size()]};
            }
            for (const int out : outs) {
                d.queue.push_back(
                    Frame{arrived + d.delay, out, {m_buffer.begin(), m_buffer.begin() + n}});
                d.queuedBytes += size;
            }
        }
    }

    void sendDue() {
        const auto now = Clock::now();
        for (Direction &d : m_directions) {
            while (!d.queue.empty() && d.queue.front().due <= now) {
                const Frame &f = d.queue.front();
                // A full device queue loses the frame, as a real link would.
                if (send(f.outFd, f.bytes.data(), f.bytes.size(), MSG_DONTWAIT) < 0 &&
                    errno != EAGAIN && errno != ENOBUFS) {
                    std::fprintf(stderr, "lab_cable: send: %s\n", std::strerror(errno));
                }
                d.queuedBytes -= f.bytes.size();
                d.queue.pop_front();
            }
        }
    }

    std::vector<Direction> m_directions;
    std::vector<pollfd> m_polled;
    std::mt19937_64 m_random;
    std::uniform_real_distribution<double> m_uniform{0.0, 1.0};
    std::vector<std::uint8_t> m_buffer = std::vector<std::uint8_t>(maxFrame);
};

} // namespace

int main(int argc, char **argv) {
    const std::optional<Options> opt = parseArgs(argc, argv);
    if (!opt) {
        usage();
        return 2;
    }

    // The kernel's default 50 us timer slack would blur the delays, and so would waiting for a
    // core behind the busy processes of a test run: the cable works little but on time.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const sched_param realtime{realtimePriority};
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &realtime) < 0) {
        std::fprintf(stderr, "lab_cable: no real-time priority (%s): delays will vary more\n",
                     std::strerror(errno));
    }

    const sigset_t waitMask = labprocess::blockStopSignals();

    std::vector<Direction> directions;
    for (const LinkOptions &link : opt->links) {
        const int near = openPort(link.near);
        const int far = openPort(link.far);
        const int far2 = link.far2.empty() ? -1 : openPort(link.far2);
        const int near2 = link.near2.empty() ? -1 : openPort(link.near2);
        if (near < 0 || far < 0 || (!link.far2.empty() && far2 < 0) ||
            (!link.near2.empty() && near2 < 0)) {
            return 1;
        }
        std::vector<int> nears = {near};
        std::vector<int> fars = {far};
        if (near2 >= 0) {
            nears.push_back(near2);
        }
        if (far2 >= 0) {
            fars.push_back(far2);
        }
        for (const int from : nears) {
            Direction out;
            out.inFd = from;
            out.outFds = fars;
            out.alternate = fars.size() > 1;
            out.delay = link.delay;
            out.loss = link.loss;
            directions.push_back(std::move(out));
        }
        for (const int from : fars) {
            Direction back;
            back.inFd = from;
            back.outFds = nears;
            back.delay = link.delay;
            directions.push_back(std::move(back));
        }
    }

    if (!opt->readyFile.empty()) {
        const int rf = open(opt->readyFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (rf < 0) {
            std::fprintf(stderr, "lab_cable: %s: %s\n", opt->readyFile.c_str(),
                         std::strerror(errno));
            return 1;
        }
        close(rf);
    }

    Cable cable(std::move(directions), opt->seed);
    return cable.run(waitMask);
}
