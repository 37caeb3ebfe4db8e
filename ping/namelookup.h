#pragma once
// Host-name lookups that do not block the asking thread: the C library's resolver
// (getaddrinfo) runs on a few worker threads of our own, and each answer comes back to the
// asking object's thread through its event loop. A resolver cannot be called off once it has
// a name, so a lookup nobody waits for any more runs to its end and is dropped there; the
// worker threads never hold up the program's end.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

struct addrinfo;

namespace namelookup {

struct Answer {
    std::uint16_t error = 0; // a lookuperror code
    QString address;         // empty unless error is 0
};

// What a getaddrinfo result comes to: its first IPv4 address, else its first IPv6 one with
// its zone (as canonicalTarget writes it); no such name is hostNotFound, a name without an
// address noData, and any other failure tryAgain.
Answer answerOf(int gaiError, const addrinfo *found);

struct Mailbox;
class Resolver;
// Hands an answer to its resolver, on the resolver's thread.
void deliverAnswer(Resolver *resolver, std::uint64_t ticket, const Answer &answer);

// One asker's lookups. The answers reach `done` from the event loop of the thread this object
// lives in, only while it exists.
class Resolver : public QObject {
public:
    using Done = std::function<void(std::uint64_t ticket, const Answer &answer)>;

    explicit Resolver(Done done, QObject *parent = nullptr);
    ~Resolver() override;

    // Looks `ace` (a host name in its ACE form) up; its answer comes with `ticket`. Only the
    // latest ticket is waited for: a lookup asked before it that has not started yet is not
    // asked of the resolver at all, and no answer comes for it.
    void lookUp(std::uint64_t ticket, const QByteArray &ace);
    // No lookup asked so far is waited for any more.
    void forget();

    // Lookups of all resolvers whose answers have not come back or been dropped yet.
    static int inFlight();

private:
    friend void deliverAnswer(Resolver *resolver, std::uint64_t ticket, const Answer &answer);

    std::shared_ptr<Mailbox> m_mailbox;
    Done m_done;
};

} // namespace namelookup
