#pragma once
// The test network's request log: every ICMP echo request that leaves for one test host over
// the bridge, with the time the kernel sent it. Read from a packet socket on the bridge, so it
// sees what went out whoever sent it (a ping socket or the echo helper). Needs CAP_NET_RAW,
// which the test run has inside its network namespace.

#include <QList>
#include <QString>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

class RequestLog {
public:
    // Starts logging echo requests to the IPv4 address `target` on interface `bridge`.
    RequestLog(const char *target, const char *bridge = "labbr0") {
        inet_pton(AF_INET, target, &m_target);
        // Only a socket for every protocol sees what leaves: the kernel hands outgoing frames to
        // those alone.
        m_fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ALL));
        if (m_fd < 0)
            return;
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_ALL);
        at.sll_ifindex = int(if_nametoindex(bridge));
        const int on = 1;
        if (at.sll_ifindex == 0 || bind(m_fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 ||
            setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~RequestLog() {
        if (m_fd >= 0)
            close(m_fd);
    }
    RequestLog(const RequestLog &) = delete;
    RequestLog &operator=(const RequestLog &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // When each request logged so far left, in ms on the system's real-time clock, oldest first.
    const QList<qint64> &sentMs() {
        unsigned char packet[2048];
        alignas(cmsghdr) unsigned char control[256];
        for (;;) {
            sockaddr_ll from{};
            iovec part{packet, sizeof packet};
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(m_fd, &message, 0);
            if (n < 0)
                break;
            if (from.sll_pkttype != PACKET_OUTGOING || from.sll_protocol != htons(ETH_P_IP) ||
                n < ssize_t(sizeof(ip) + 8))
                continue;
            ip header;
            std::memcpy(&header, packet, sizeof header);
            const std::size_t ipLength = header.ip_hl * 4u;
            if (header.ip_p != IPPROTO_ICMP || header.ip_dst.s_addr != m_target.s_addr ||
                n < ssize_t(ipLength + 8) || packet[ipLength] != ICMP_ECHO)
                continue;
            for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPNS) {
                    timespec when;
                    std::memcpy(&when, CMSG_DATA(c), sizeof when);
                    m_sentMs.append(qint64(when.tv_sec) * 1000 + when.tv_nsec / 1000000);
                }
            }
        }
        return m_sentMs;
    }

private:
    int m_fd = -1;
    in_addr m_target{};
    QList<qint64> m_sentMs;
};
