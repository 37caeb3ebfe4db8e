#include "ping/ping.h"

#include "ping/hosttext.h"
#include "ping/ipstatus.h"
#include "ping/namelookup.h"

#include <netinet/in.h>

// Lookups are never aborted (a resolver cannot be called off): each runs to its end and is
// delivered to its component only if that still exists and still waits for this very lookup
// (by ticket).

TPing::TPing(QObject *owner) : TPing(echo::systemLibrary(), owner) {}

TPing::TPing(const echo::Library &library, QObject *owner)
    : QObject(owner), m_icmp(std::make_unique<TICMP>(library)),
      m_resolver(new namelookup::Resolver(
          [this](std::uint64_t ticket, const namelookup::Answer &answer) {
              finishLookup(ticket, answer.error, answer.address);
          },
          this)) {}

// The owner is being torn down: a pending lookup is dropped without reporting to it.
TPing::~TPing() = default;

int TPing::lookupsInFlight() {
    return namelookup::Resolver::inFlight();
}

void TPing::DnsLookup(const QString &host) {
    m_pendingTicket.reset();
    m_resolver->forget();
    m_dnsResult.clear();

    const std::uint32_t dotted = hosttext::parseDotted(host);
    if (dotted != INADDR_NONE) {
        m_dnsResult = hosttext::formatDotted(dotted);
        reportLookup(lookuperror::success);
        return;
    }
    if (hosttext::parseIpv6(host)) {
        m_dnsResult = hosttext::canonicalTarget(host);
        reportLookup(lookuperror::success);
        return;
    }
    // A ticket tells whose answer a result is: it is known before the lookup starts, so no
    // answer can come in ahead of it.
    const quint64 ticket = ++m_lastTicket;
    m_pendingTicket = ticket;
    const hosttext::NameQuery query = hosttext::nameQuery(host);
    if (query.ace.isEmpty()) {
        // Nothing to ask a resolver; the answer still comes from the event loop, as any name's.
        QMetaObject::invokeMethod(
            this, [this, ticket, error = query.error] { finishLookup(ticket, error, {}); },
            Qt::QueuedConnection);
        return;
    }
    m_resolver->lookUp(ticket, query.ace);
}

void TPing::CancelDnsLookup() {
    if (!m_pendingTicket)
        return;
    m_pendingTicket.reset();
    m_resolver->forget();
    reportLookup(lookuperror::interrupted);
}

void TPing::finishLookup(quint64 ticket, quint16 error, const QString &result) {
    if (m_pendingTicket != ticket)
        return; // a lookup that was cancelled or replaced
    m_pendingTicket.reset();
    m_dnsResult = result;
    reportLookup(error);
}

void TPing::reportLookup(quint16 error) {
    if (OnDnsLookupDone)
        OnDnsLookupDone(this, error);
}

int TPing::Ping() {
    return m_icmp->Ping();
}
QString TPing::Address() const {
    return m_icmp->Address();
}
void TPing::SetAddress(const QString &address) {
    m_icmp->SetAddress(address);
}
int TPing::Size() const {
    return m_icmp->Size();
}
void TPing::SetSize(int size) {
    m_icmp->SetSize(size);
}
int TPing::Timeout() const {
    return m_icmp->Timeout();
}
void TPing::SetTimeout(int timeout) {
    m_icmp->SetTimeout(timeout);
}
QString TPing::HostIP() const {
    return m_icmp->HostIP();
}
TIcmpEchoReply TPing::Reply() const {
    return m_icmp->Reply();
}
int TPing::LastError() const {
    return m_icmp->LastError();
}
TICMPDisplay TPing::OnDisplay() const {
    return m_icmp->OnDisplay;
}
void TPing::SetOnDisplay(TICMPDisplay handler) {
    m_icmp->OnDisplay = std::move(handler);
}
TICMPNotify TPing::OnEchoRequest() const {
    return m_icmp->OnEchoRequest;
}
void TPing::SetOnEchoRequest(TICMPNotify handler) {
    m_icmp->OnEchoRequest = std::move(handler);
}
TICMPReply TPing::OnEchoReply() const {
    return m_icmp->OnEchoReply;
}
void TPing::SetOnEchoReply(TICMPReply handler) {
    m_icmp->OnEchoReply = std::move(handler);
}
