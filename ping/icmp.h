#pragma once
// TICMP: one ICMP echo at a time to one IPv4 or IPv6 host, through the system's echo service.

#include "ping/echoservice.h"
#include "ping/hosttext.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>

class TICMP;

using TICMPDisplay = std::function<void(TICMP *Sender, const QString &Msg)>;
using TICMPNotify = std::function<void(TICMP *Sender)>;
using TICMPReply = std::function<void(TICMP *Sender, int Error)>; // Error: number of replies

// Raised when the echo client cannot get hold of the echo service.
class TICMPException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    TICMPException(const char *message, int systemError)
        : std::runtime_error(message), m_systemError(systemError) {}

    // The system error number (errno) behind the failure, 0 when there is none: for "Unable
    // to get ping handle" where ping sockets are refused, what became of the echo helper
    // (ENOENT: none there, EACCES: not executable, EPERM: it lacks CAP_NET_RAW, ETIMEDOUT or
    // EPROTO: it did not start as it should).
    int systemError() const noexcept { return m_systemError; }
    // Its text as the system words it ("Operation not permitted"); empty for 0.
    QString systemErrorText() const;

private:
    int m_systemError = 0;
};

class TICMP {
public:
    TICMP(); // on the system's echo service
    explicit TICMP(const echo::Library &library);
    ~TICMP();
    TICMP(const TICMP &) = delete;
    TICMP &operator=(const TICMP &) = delete;

    // Resolves `text` (a dotted address, an IPv6 address or a host name) and makes it the
    // target. A name is looked up for its IPv4 address and, only when it has none, for its
    // IPv6 one. An IPv6 target's Address and HostIP are its canonical text; an IPv4-mapped
    // address is its IPv4 host. The same text as the resolved target is not resolved again.
    void SetAddress(const QString &text);
    // Sends one echo and waits for it; the result is the number of replies (0 or 1).
    int Ping();

    QString Address() const { return m_address; }
    QString HostName() const { return m_hostName; }
    QString HostIP() const { return m_hostIp; }
    TIcmpEchoReply Reply() const { return m_reply; }
    int Size() const { return m_size; }
    void SetSize(int size) { m_size = size; }
    int Timeout() const { return m_timeout; }
    void SetTimeout(int timeout) { m_timeout = timeout; }
    int LastError() const { return m_lastError; }
    // "dgram" (ping sockets) or "helper" (the echo helper): how the echoes go out (diagnostics).
    QString socketKind() const;
    // Who answered the last echo, in text: the host, or the router that reported an error
    // ("0.0.0.0" or "::" for no one). Reply().Address holds only an IPv4 one.
    QString replyAddress() const;

    TICMPDisplay OnDisplay;
    TICMPNotify OnEchoRequest;
    TICMPReply OnEchoReply;

    // The request data of `size` bytes: a fixed 45-character sentence padded with spaces.
    static QByteArray requestData(int size);

private:
    void release() noexcept;
    bool lookUp(const QString &name); // false, reported, when the name gives no address
    void display(const QString &message);

    const echo::Library &m_library;
    bool m_loaded = false;
    echo::Entries m_entries;
    echo::Handle m_handle = echo::invalidHandle;
    TIcmpEchoReply m_reply{};
    QString m_address;
    QString m_hostName;
    QString m_hostIp;
    std::uint32_t m_ipAddress; // network byte order; INADDR_NONE while unresolved or IPv6
    std::optional<hosttext::Ipv6Address> m_ipv6Address; // an IPv6 target
    std::array<std::uint8_t, 16> m_replyFrom6{};
    int m_size = 56;
    int m_timeout = 4000;
    int m_lastError = 0;
};
