#pragma once
// TPing: the component a window places to ping hosts. It owns one echo client, forwards its
// properties and events, and adds a host-name lookup that does not block the GUI thread.

#include "ping/icmp.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace namelookup {
class Resolver;
}
class TPing;

using TDnsLookupDone = std::function<void(TPing *Sender, quint16 Error)>;

class TPing : public QObject {
    Q_OBJECT
public:
    explicit TPing(QObject *owner = nullptr);
    TPing(const echo::Library &library, QObject *owner = nullptr);
    ~TPing() override;

    // Starts looking `host` up. A dotted or IPv6 address is answered at once, inside this call
    // (an IPv6 one in its canonical text). A name is answered later from the event loop, with
    // its IPv4 address or, when it has none, its first IPv6 one. A lookup still pending is
    // dropped without a word.
    virtual void DnsLookup(const QString &host);
    // Ends a pending lookup and reports it with error 10004; without one it does nothing.
    void CancelDnsLookup();
    int Ping();

    QString Address() const;
    void SetAddress(const QString &address);
    int Size() const;
    void SetSize(int size);
    int Timeout() const;
    void SetTimeout(int timeout);
    QString HostIP() const;
    TIcmpEchoReply Reply() const;
    int LastError() const;
    QString DnsResult() const { return m_dnsResult; }

    // The echo client's events; their handlers get the echo client as Sender.
    TICMPDisplay OnDisplay() const;
    void SetOnDisplay(TICMPDisplay handler);
    TICMPNotify OnEchoRequest() const;
    void SetOnEchoRequest(TICMPNotify handler);
    TICMPReply OnEchoReply() const;
    void SetOnEchoReply(TICMPReply handler);

    TDnsLookupDone OnDnsLookupDone;

    TICMP *icmp() const { return m_icmp.get(); }

    // Name lookups of all components whose answers have not come back yet, the replaced,
    // cancelled and orphaned ones included: those run to their end and are dropped there.
    // An answer is freed only as it is delivered or dropped, so a program that must end
    // without leaks (a test under the leak checker) lets the event loop run until this is 0.
    // The program's end does not wait for a resolver still asking (see namelookup.h).
    static int lookupsInFlight();

private:
    void finishLookup(quint64 ticket, quint16 error, const QString &result);
    void reportLookup(quint16 error);

    std::unique_ptr<TICMP> m_icmp;
    namelookup::Resolver *m_resolver;       // a child: it goes where this component goes
    std::optional<quint64> m_pendingTicket; // the lookup that may still report
    quint64 m_lastTicket = 0;
    QString m_dnsResult;
};
