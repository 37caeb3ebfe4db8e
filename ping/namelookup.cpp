#include "ping/namelookup.h"

#include "ping/hosttext.h"
#include "ping/ipstatus.h"

#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace namelookup {

// Where a worker leaves an answer: the resolver while it exists. Its destructor empties the
// mailbox under the lock, so no answer is posted to it after that; the ones posted before are
// dropped with it by Qt.
struct Mailbox {
    std::mutex mutex;
    Resolver *resolver = nullptr;
    std::atomic<std::uint64_t> wanted{0}; // the ticket waited for, 0 for none
};

namespace {

std::atomic<int> lookupsOut{0};

// Counts a lookup out until its answer is delivered or dropped, however that happens.
struct Outstanding {
    Outstanding() { ++lookupsOut; }
    ~Outstanding() { --lookupsOut; }
    Outstanding(const Outstanding &) = delete;
    Outstanding &operator=(const Outstanding &) = delete;
};

struct Job {
    std::shared_ptr<Mailbox> mailbox;
    std::uint64_t ticket = 0;
    QByteArray ace;
    std::shared_ptr<Outstanding> outstanding;
};

void post(Job &job, const Answer &answer) {
    const std::lock_guard lock(job.mailbox->mutex);
    Resolver *resolver = job.mailbox->resolver;
    if (!resolver)
        return;
    // Queued explicitly: from a thread Qt does not know, Auto would make it adopt the thread.
    QMetaObject::invokeMethod(
        resolver,
        [resolver, ticket = job.ticket, answer, outstanding = std::move(job.outstanding)] {
            deliverAnswer(resolver, ticket, answer);
        },
        Qt::QueuedConnection);
}

Answer resolve(const QByteArray &ace) {
    // As Qt's resolver asked: both families, only those this machine has an address of.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_RAW;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo *found = nullptr;
    const int error = getaddrinfo(ace.constData(), nullptr, &hints, &found);
    const Answer answer = answerOf(error, found);
    if (found)
        freeaddrinfo(found);
    return answer;
}

// A few detached worker threads that end when there is nothing left to look up. A worker
// waiting on a name server that does not answer is simply left behind when the program ends.
class Workers {
public:
    static Workers &instance() {
        // Never destroyed: a worker may still use it while the program ends.
        static Workers *const workers = new Workers;
        return *workers;
    }

    void add(Job job) {
        std::unique_lock lock(m_mutex);
        m_queue.push_back(std::move(job));
        if (m_idle > 0)
            m_wake.notify_one();
        // Each idle worker takes one name: a name that keeps a resolver waiting holds up
        // none behind it while there is room for another worker.
        if (std::size_t(m_idle) >= m_queue.size() || m_running >= maxWorkers)
            return;
        try {
            std::thread([this] { work(); }).detach();
            ++m_running;
        } catch (const std::system_error &) {
            if (m_running > 0)
                return; // a running worker takes it
            // No thread to ask on: the lookup fails as a resolver short of resources does.
            Job failed = std::move(m_queue.back());
            m_queue.pop_back();
            lock.unlock();
            post(failed, {lookuperror::tryAgain, {}});
        }
    }

private:
    // Enough for names that keep a resolver waiting not to hold up the others.
    static constexpr int maxWorkers = 16;
    // How long an idle worker waits for the next name before it ends.
    static constexpr std::chrono::seconds idleTime{5};

    void work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_queue.empty()) {
                ++m_idle;
                const bool woken =
                    m_wake.wait_for(lock, idleTime, [this] { return !m_queue.empty(); });
                --m_idle;
                if (!woken) {
                    --m_running;
                    return;
                }
            }
            Job job = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            // A lookup replaced or cancelled before it started is not asked at all.
            if (job.mailbox->wanted == job.ticket)
                post(job, resolve(job.ace));
            job = {};
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    int m_running = 0;
    int m_idle = 0;
};

} // namespace

Answer answerOf(int gaiError, const addrinfo *found) {
    switch (gaiError) {
    case 0:
        break;
    case EAI_NONAME:
        return {lookuperror::hostNotFound, {}};
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return {lookuperror::noData, {}};
    default:
        return {lookuperror::tryAgain, {}};
    }
    // An IPv4 address wins, as it always has; a name without one gets its first IPv6 one.
    for (const addrinfo *a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr) {
            const auto *ipv4 = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
            return {lookuperror::success, hosttext::formatDotted(ipv4->sin_addr.s_addr)};
        }
    }
    for (const addrinfo *a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET6 && a->ai_addr) {
            const auto *found6 = reinterpret_cast<const sockaddr_in6 *>(a->ai_addr);
            hosttext::Ipv6Address ipv6;
            std::memcpy(ipv6.bytes.data(), found6->sin6_addr.s6_addr, ipv6.bytes.size());
            if (found6->sin6_scope_id != 0)
                ipv6.zone = QString::number(found6->sin6_scope_id);
            // The zone by its interface's name, an IPv4-mapped address as its IPv4 host.
            return {lookuperror::success, hosttext::canonicalTarget(hosttext::formatIpv6(ipv6))};
        }
    }
    return {lookuperror::noData, {}};
}

Resolver::Resolver(Done done, QObject *parent)
    : QObject(parent), m_mailbox(std::make_shared<Mailbox>()), m_done(std::move(done)) {
    m_mailbox->resolver = this;
}

Resolver::~Resolver() {
    const std::lock_guard lock(m_mailbox->mutex);
    m_mailbox->resolver = nullptr;
}

int Resolver::inFlight() {
    return lookupsOut;
}

void Resolver::lookUp(std::uint64_t ticket, const QByteArray &ace) {
    m_mailbox->wanted = ticket;
    Workers::instance().add({m_mailbox, ticket, ace, std::make_shared<Outstanding>()});
}

void Resolver::forget() {
    m_mailbox->wanted = 0;
}

void deliverAnswer(Resolver *resolver, std::uint64_t ticket, const Answer &answer) {
    if (resolver->m_done)
        resolver->m_done(ticket, answer);
}

} // namespace namelookup
