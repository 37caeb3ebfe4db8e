#include "ping/ping.h"

#include "ping/ipstatus.h"

#include <QHostAddress>
#include <QHostInfo>

#include <arpa/inet.h>

TPing::TPing(QObject *owner) : TPing(echo::SystemLibrary(), owner) {}

TPing::TPing(const echo::Library &library, QObject *owner)
    : QObject(owner), icmp_(std::make_unique<TICMP>(library)) {}

TPing::~TPing() {
    // The owner is being torn down: a pending lookup is dropped without reporting to it.
    if (pendingLookup_)
        QHostInfo::abortHostLookup(pendingLookup_->qtId);
}

void TPing::DnsLookup(const QString &host) {
    if (pendingLookup_) {
        QHostInfo::abortHostLookup(pendingLookup_->qtId);
        pendingLookup_.reset();
    }
    dnsResult_.clear();

    const QByteArray text = host.toUtf8();
    const in_addr_t dotted = text.contains('\0') ? INADDR_NONE : inet_addr(text.constData());
    if (dotted != INADDR_NONE) {
        in_addr address{};
        address.s_addr = dotted;
        dnsResult_ = QString::fromLatin1(inet_ntoa(address));
        ReportLookup(lookuperror::Success);
        return;
    }
    // Our own ticket, not Qt's id, tells whose answer a result is: it is known before the
    // lookup starts, so no answer can come in ahead of it.
    const quint64 ticket = ++lastTicket_;
    pendingLookup_ = Pending{ticket, -1};
    pendingLookup_->qtId = QHostInfo::lookupHost(
        host, this, [this, ticket](const QHostInfo &info) { LookupDone(ticket, info); });
}

void TPing::CancelDnsLookup() {
    if (!pendingLookup_)
        return;
    QHostInfo::abortHostLookup(pendingLookup_->qtId);
    pendingLookup_.reset();
    ReportLookup(lookuperror::Interrupted);
}

void TPing::LookupDone(quint64 ticket, const QHostInfo &info) {
    if (!pendingLookup_ || pendingLookup_->ticket != ticket)
        return; // a lookup that was cancelled or replaced
    pendingLookup_.reset();

    quint16 error = lookuperror::Success;
    switch (info.error()) {
    case QHostInfo::NoError: {
        error = lookuperror::NoData;
        for (const QHostAddress &address : info.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                dnsResult_ = address.toString();
                error = lookuperror::Success;
                break;
            }
        }
        break;
    }
    case QHostInfo::HostNotFound:
        error = lookuperror::HostNotFound;
        break;
    default:
        error = lookuperror::TryAgain;
        break;
    }
    ReportLookup(error);
}

void TPing::ReportLookup(quint16 error) {
    if (OnDnsLookupDone)
        OnDnsLookupDone(this, error);
}

int TPing::Ping() {
    return icmp_->Ping();
}
QString TPing::Address() const {
    return icmp_->Address();
}
void TPing::SetAddress(const QString &address) {
    icmp_->SetAddress(address);
}
int TPing::Size() const {
    return icmp_->Size();
}
void TPing::SetSize(int size) {
    icmp_->SetSize(size);
}
int TPing::Timeout() const {
    return icmp_->Timeout();
}
void TPing::SetTimeout(int timeout) {
    icmp_->SetTimeout(timeout);
}
QString TPing::HostIP() const {
    return icmp_->HostIP();
}
TIcmpEchoReply TPing::Reply() const {
    return icmp_->Reply();
}
int TPing::LastError() const {
    return icmp_->LastError();
}
TICMPDisplay TPing::OnDisplay() const {
    return icmp_->OnDisplay;
}
void TPing::SetOnDisplay(TICMPDisplay handler) {
    icmp_->OnDisplay = std::move(handler);
}
TICMPNotify TPing::OnEchoRequest() const {
    return icmp_->OnEchoRequest;
}
void TPing::SetOnEchoRequest(TICMPNotify handler) {
    icmp_->OnEchoRequest = std::move(handler);
}
TICMPReply TPing::OnEchoReply() const {
    return icmp_->OnEchoReply;
}
void TPing::SetOnEchoReply(TICMPReply handler) {
    icmp_->OnEchoReply = std::move(handler);
}
