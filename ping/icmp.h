#pragma once
// TICMP: one ICMP echo at a time to one IPv4 host, through the system's echo service.

#include "ping/echoservice.h"

#include <QString>

#include <functional>
#include <stdexcept>

class TICMP;

using TICMPDisplay = std::function<void(TICMP *Sender, const QString &Msg)>;
using TICMPNotify = std::function<void(TICMP *Sender)>;
using TICMPReply = std::function<void(TICMP *Sender, int Error)>; // Error: number of replies

// Raised when the echo client cannot get hold of the echo service.
class TICMPException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TICMP {
public:
    TICMP(); // on the system's echo service
    explicit TICMP(const echo::Library &library);
    ~TICMP();
    TICMP(const TICMP &) = delete;
    TICMP &operator=(const TICMP &) = delete;

    // Resolves `text` (a dotted address or a host name, IPv4 only) and makes it the target.
    // The same text as last time is not resolved again.
    void SetAddress(const QString &text);
    // Sends one echo and waits for it; the result is the number of replies (0 or 1).
    int Ping();

    QString Address() const { return address_; }
    QString HostName() const { return hostName_; }
    QString HostIP() const { return hostIp_; }
    TIcmpEchoReply Reply() const { return reply_; }
    int Size() const { return size_; }
    void SetSize(int size) { size_ = size; }
    int Timeout() const { return timeout_; }
    void SetTimeout(int timeout) { timeout_ = timeout; }
    int LastError() const { return lastError_; }
    // "dgram" or "raw": the kind of socket the echoes go out on (diagnostics).
    QString SocketKind() const;

    TICMPDisplay OnDisplay;
    TICMPNotify OnEchoRequest;
    TICMPReply OnEchoReply;

    // The request data of `size` bytes: a fixed 45-character sentence padded with spaces.
    static QByteArray RequestData(int size);

private:
    void Release() noexcept;
    void Display(const QString &message);

    const echo::Library &library_;
    bool loaded_ = false;
    echo::Entries entries_;
    echo::Handle handle_ = echo::InvalidHandle;
    TIcmpEchoReply reply_{};
    QString address_;
    QString hostName_;
    QString hostIp_;
    std::uint32_t ipAddress_; // network byte order; INADDR_NONE while unresolved
    int size_ = 56;
    int timeout_ = 4000;
    int lastError_ = 0;
};
