#include "ping/icmp.h"

#include "ping/hosttext.h"
#include "ping/ipstatus.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>

namespace {

constexpr char requestSentence[] = "Zol Ping is checking how fast this server is.";
static_assert(sizeof requestSentence - 1 == 45, "the request sentence is 45 characters");

constexpr int maxRequestSize = 65500;
constexpr std::uint8_t requestTtl = 64;

int lookupErrorFromGai(int error) {
    switch (error) {
    case EAI_NONAME:
        return lookuperror::hostNotFound;
    case EAI_AGAIN:
        return lookuperror::tryAgain;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return lookuperror::noData;
    default:
        return lookuperror::noRecovery;
    }
}

struct AddrInfoDeleter {
    void operator()(addrinfo *info) const { freeaddrinfo(info); }
};

} // namespace

QString TICMPException::systemErrorText() const {
    return m_systemError ? qt_error_string(m_systemError) : QString();
}

TICMP::TICMP() : TICMP(echo::systemLibrary()) {}

TICMP::TICMP(const echo::Library &library) : m_library(library), m_ipAddress(INADDR_NONE) {
    // The socket library needs no start-up on this system; the other steps keep their order.
    try {
        if (!m_library.load || !m_library.load())
            throw TICMPException("Unable to register icmp.dll");
        m_loaded = true;
        if (m_library.resolve)
            m_entries = m_library.resolve();
        if (!m_entries.IcmpCreateFile || !m_entries.IcmpCloseHandle || !m_entries.IcmpSendEcho)
            throw TICMPException("Error loading dll functions");
        m_handle = m_entries.IcmpCreateFile();
        if (m_handle == echo::invalidHandle)
            throw TICMPException("Unable to get ping handle", static_cast<int>(echo::lastError()));
    } catch (...) {
        release();
        throw;
    }
}

TICMP::~TICMP() {
    release();
}

void TICMP::release() noexcept {
    if (m_handle != echo::invalidHandle && m_entries.IcmpCloseHandle)
        m_entries.IcmpCloseHandle(m_handle);
    m_handle = echo::invalidHandle;
    if (m_loaded && m_library.unload)
        m_library.unload();
    m_loaded = false;
}

QString TICMP::socketKind() const {
    return QString::fromLatin1(echo::handleKind(m_handle));
}

void TICMP::display(const QString &message) {
    if (OnDisplay)
        OnDisplay(this, message);
}

void TICMP::SetAddress(const QString &text) {
    // The same text is not resolved again, but only while it is resolved: after a failed
    // name m_address still holds the old target's text, which must then work again.
    if (text == m_address && m_ipAddress != INADDR_NONE)
        return;
    m_ipAddress = hosttext::parseDotted(text);
    if (m_ipAddress == INADDR_NONE) {
        const hosttext::NameQuery query = hosttext::nameQuery(text);
        int error = query.error;
        std::unique_ptr<addrinfo, AddrInfoDeleter> result;
        if (!query.ace.isEmpty()) {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_RAW;
            hints.ai_flags = AI_CANONNAME;
            addrinfo *found = nullptr;
            const int gaiError = getaddrinfo(query.ace.constData(), nullptr, &hints, &found);
            result.reset(found);
            error = lookupErrorFromGai(gaiError);
        }
        if (!result) {
            m_lastError = error;
            display(QStringLiteral("Unable to resolve ") + text);
            return;
        }
        m_ipAddress = reinterpret_cast<const sockaddr_in *>(result->ai_addr)->sin_addr.s_addr;
        m_hostName = result->ai_canonname ? QString::fromUtf8(result->ai_canonname) : text;
    } else {
        m_hostName = text;
    }
    m_address = text;
    m_hostIp = hosttext::formatDotted(m_ipAddress);
}

QByteArray TICMP::requestData(int size) {
    QByteArray data(std::max(size, 0), ' ');
    std::memcpy(data.data(), requestSentence, std::min<std::size_t>(data.size(), 45));
    return data;
}

int TICMP::Ping() {
    m_lastError = 0;
    if (m_ipAddress == INADDR_NONE) {
        m_lastError = ipstatus::badDestination;
        display(QStringLiteral("Invalid host address"));
        return 0;
    }

    // The service takes the size as 16 bits and the time-out unsigned: values they cannot
    // carry are refused rather than wrapped around, before any buffer is sized from them.
    const bool valid = m_size >= 0 && m_size <= maxRequestSize && m_timeout >= 0;
    const QByteArray request = requestData(valid ? m_size : 0);
    std::vector<std::uint8_t> replyBuffer(request.size() + sizeof(TIcmpEchoReply), 0);
    if (OnEchoRequest)
        OnEchoRequest(this);

    TIpOptionInformation options{};
    options.Ttl = requestTtl;
    int result = 0;
    if (!valid) {
        m_lastError = ipstatus::invalidParameter;
    } else {
        result = static_cast<int>(m_entries.IcmpSendEcho(
            m_handle, m_ipAddress, request.constData(), static_cast<std::uint16_t>(m_size),
            &options, replyBuffer.data(), static_cast<std::uint32_t>(replyBuffer.size()),
            static_cast<std::uint32_t>(m_timeout)));
        m_lastError = static_cast<int>(echo::lastError());
    }
    std::memcpy(&m_reply, replyBuffer.data(), sizeof m_reply);
    if (OnEchoReply)
        OnEchoReply(this, result);
    return result;
}
