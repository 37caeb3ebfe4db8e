#include "ping/icmp.h"

#include "ping/ipstatus.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>

namespace {

constexpr char kRequestSentence[] = "Zol Ping is checking how fast this server is.";
static_assert(sizeof kRequestSentence - 1 == 45, "the request sentence is 45 characters");

constexpr int kMaxRequestSize = 65500;
constexpr std::uint8_t kRequestTtl = 64;

int LookupErrorFromGai(int error) {
    switch (error) {
    case EAI_NONAME:
        return lookuperror::HostNotFound;
    case EAI_AGAIN:
        return lookuperror::TryAgain;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return lookuperror::NoData;
    default:
        return lookuperror::NoRecovery;
    }
}

struct AddrInfoDeleter {
    void operator()(addrinfo *info) const { freeaddrinfo(info); }
};

} // namespace

TICMP::TICMP() : TICMP(echo::SystemLibrary()) {}

TICMP::TICMP(const echo::Library &library) : library_(library), ipAddress_(INADDR_NONE) {
    // The socket library needs no start-up on this system; the other steps keep their order.
    try {
        if (!library_.Load || !library_.Load())
            throw TICMPException("Unable to register icmp.dll");
        loaded_ = true;
        if (library_.Resolve)
            entries_ = library_.Resolve();
        if (!entries_.IcmpCreateFile || !entries_.IcmpCloseHandle || !entries_.IcmpSendEcho)
            throw TICMPException("Error loading dll functions");
        handle_ = entries_.IcmpCreateFile();
        if (handle_ == echo::InvalidHandle)
            throw TICMPException("Unable to get ping handle");
    } catch (...) {
        Release();
        throw;
    }
}

TICMP::~TICMP() {
    Release();
}

void TICMP::Release() noexcept {
    if (handle_ != echo::InvalidHandle && entries_.IcmpCloseHandle)
        entries_.IcmpCloseHandle(handle_);
    handle_ = echo::InvalidHandle;
    if (loaded_ && library_.Unload)
        library_.Unload();
    loaded_ = false;
}

QString TICMP::SocketKind() const {
    return QString::fromLatin1(echo::HandleKind(handle_));
}

void TICMP::Display(const QString &message) {
    if (OnDisplay)
        OnDisplay(this, message);
}

void TICMP::SetAddress(const QString &text) {
    if (text == address_)
        return;
    const QByteArray host = text.toUtf8();
    ipAddress_ = inet_addr(host.constData());
    if (ipAddress_ == INADDR_NONE) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_RAW;
        hints.ai_flags = AI_CANONNAME;
        addrinfo *found = nullptr;
        const int error = host.contains('\0')
                              ? EAI_NONAME
                              : getaddrinfo(host.constData(), nullptr, &hints, &found);
        std::unique_ptr<addrinfo, AddrInfoDeleter> result(found);
        if (error != 0 || !result) {
            lastError_ = LookupErrorFromGai(error);
            Display(QStringLiteral("Unable to resolve ") + text);
            return;
        }
        ipAddress_ = reinterpret_cast<const sockaddr_in *>(result->ai_addr)->sin_addr.s_addr;
        hostName_ = result->ai_canonname ? QString::fromUtf8(result->ai_canonname) : text;
    } else {
        hostName_ = text;
    }
    address_ = text;
    in_addr address{};
    address.s_addr = ipAddress_;
    hostIp_ = QString::fromLatin1(inet_ntoa(address));
}

QByteArray TICMP::RequestData(int size) {
    QByteArray data(std::max(size, 0), ' ');
    std::memcpy(data.data(), kRequestSentence, std::min<std::size_t>(data.size(), 45));
    return data;
}

int TICMP::Ping() {
    lastError_ = 0;
    if (ipAddress_ == INADDR_NONE) {
        lastError_ = ipstatus::BadDestination;
        Display(QStringLiteral("Invalid host address"));
        return 0;
    }

    // The service takes the size as 16 bits and the time-out unsigned: values they cannot
    // carry are refused rather than wrapped around, before any buffer is sized from them.
    const bool valid = size_ >= 0 && size_ <= kMaxRequestSize && timeout_ >= 0;
    const QByteArray request = RequestData(valid ? size_ : 0);
    std::vector<std::uint8_t> replyBuffer(request.size() + sizeof(TIcmpEchoReply), 0);
    if (OnEchoRequest)
        OnEchoRequest(this);

    TIpOptionInformation options{};
    options.Ttl = kRequestTtl;
    int result = 0;
    if (!valid) {
        lastError_ = ipstatus::InvalidParameter;
    } else {
        result = static_cast<int>(entries_.IcmpSendEcho(
            handle_, ipAddress_, request.constData(), static_cast<std::uint16_t>(size_), &options,
            replyBuffer.data(), static_cast<std::uint32_t>(replyBuffer.size()),
            static_cast<std::uint32_t>(timeout_)));
        lastError_ = static_cast<int>(echo::LastError());
    }
    std::memcpy(&reply_, replyBuffer.data(), sizeof reply_);
    if (OnEchoReply)
        OnEchoReply(this, result);
    return result;
}
