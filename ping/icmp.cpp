/*
 * Sends one ICMP echo at a time to one resolved host through the entry points of an echo::Library.
 * The constructor loads the library, fetches its entries and opens a handle. If any step fails,
 * release() undoes whatever was done, and the destructor calls it again. SetAddress turns a text
 * into either m_ipAddress or m_ipv6Address: first as a dotted form, then as IPv6 (an IPv4-mapped
 * address counts as IPv4), else through getaddrinfo. Ping needs one of the two to be set. It fills
 * m_reply and m_lastError and fires the On* callbacks around the send.
 */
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

// Ping refuses a larger m_size with invalidParameter instead of sending it.
constexpr int maxRequestSize = 65500;
constexpr std::uint8_t requestTtl = 64;

// Every getaddrinfo error not listed here counts as noRecovery. Both "no data" codes mean the name
// is known but has no address of the family asked for.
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

// Lets a unique_ptr free the getaddrinfo list on every return path of lookUp.
struct AddrInfoDeleter {
    void operator()(addrinfo *info) const { freeaddrinfo(info); }
};

} // namespace

QString TICMPException::systemErrorText() const {
    return m_systemError ? qt_error_string(m_systemError) : QString();
}

TICMP::TICMP() : TICMP(echo::systemLibrary()) {}

// m_ipAddress starts as INADDR_NONE, so Ping reports badDestination until SetAddress succeeds.
TICMP::TICMP(const echo::Library &library) : m_library(library), m_ipAddress(INADDR_NONE) {
    // The socket library needs no start-up on this system; the other steps keep their order.
    try {
        if (!m_library.load || !m_library.load())
            throw TICMPException("Unable to register icmp.dll");
        // Set before any later step can throw, so the catch block's release() unloads the library.
        m_loaded = true;
        if (m_library.resolve)
            m_entries = m_library.resolve();
        if (!m_entries.IcmpCreateFile || !m_entries.IcmpCloseHandle || !m_entries.IcmpSendEcho)
            throw TICMPException("Error loading dll functions");
        m_handle = m_entries.IcmpCreateFile();
        if (m_handle == echo::invalidHandle)
            throw TICMPException("Unable to get ping handle", static_cast<int>(echo::lastError()));
    } catch (...) {
        // A constructor that throws never reaches the destructor, so the cleanup has to happen
        // here before rethrowing.
        release();
        throw;
    }
}

TICMP::~TICMP() {
    release();
}

// Resets the handle and m_loaded, so a second call (the destructor after a throw) does nothing.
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

QString TICMP::replyAddress() const {
    if (!m_ipv6Address)
        return hosttext::formatDotted(m_reply.Address);
    hosttext::Ipv6Address from;
    from.bytes = m_replyFrom6;
    return hosttext::formatIpv6(from);
}

void TICMP::display(const QString &message) {
    if (OnDisplay)
        OnDisplay(this, message);
}

void TICMP::SetAddress(const QString &text) {
    // The same text is not resolved again, but only while it is resolved: after a failed
    // name m_address still holds the old target's text, which must then work again.
    if (text == m_address && (m_ipAddress != INADDR_NONE || m_ipv6Address))
        return;
    // Cleared first so that a new IPv4 target does not leave an old IPv6 target in effect.
    m_ipv6Address.reset();
    m_ipAddress = hosttext::parseDotted(text);
    QString address = text;
    if (m_ipAddress != INADDR_NONE) {
        m_hostName = text;
    } else if (const std::optional<hosttext::Ipv6Address> ipv6 = hosttext::parseIpv6(text)) {
        if (const std::optional<std::uint32_t> ipv4 = hosttext::mappedIpv4(*ipv6)) {
            m_ipAddress = *ipv4;
            m_hostName = text;
        } else {
            m_ipv6Address = ipv6;
            // The canonical text is stored, so "FD5A:1::10" and "fd5a:1::10" compare equal on the
            // next call and are not resolved again.
            address = m_hostName = hosttext::formatIpv6(*ipv6);
        }
    } else if (!lookUp(text)) {
        // m_address keeps the old text, but both addresses are now unset, so Ping reports
        // badDestination.
        return;
    }
    m_address = address;
    m_hostIp =
        m_ipv6Address ? hosttext::formatIpv6(*m_ipv6Address) : hosttext::formatDotted(m_ipAddress);
}

bool TICMP::lookUp(const QString &name) {
    const hosttext::NameQuery query = hosttext::nameQuery(name);
    int error = query.error;
    std::unique_ptr<addrinfo, AddrInfoDeleter> result;
    // IPv4 first, as always; IPv6 only for a name that has no IPv4 address (or is not known
    // to a resolver that answers only for the family asked about).
    for (const int family : {AF_INET, AF_INET6}) {
        // When nameQuery already gave an error, no resolver is asked and that error is the one
        // kept.
        if (query.ace.isEmpty())
            break;
        addrinfo hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_RAW;
        hints.ai_flags = AI_CANONNAME;
        addrinfo *found = nullptr;
        const int gaiError = getaddrinfo(query.ace.constData(), nullptr, &hints, &found);
        result.reset(found);
        error = lookupErrorFromGai(gaiError);
        // Only not-found and no-data go on to IPv6. A tryAgain on the IPv4 query ends the lookup
        // right away.
        if (result || (error != lookuperror::hostNotFound && error != lookuperror::noData))
            break;
    }
    if (!result) {
        m_lastError = error;
        display(QStringLiteral("Unable to resolve ") + name);
        return false;
    }
    // Only the first entry of the list is used.
    if (result->ai_family == AF_INET6) {
        const auto *found = reinterpret_cast<const sockaddr_in6 *>(result->ai_addr);
        hosttext::Ipv6Address ipv6;
        std::memcpy(ipv6.bytes.data(), found->sin6_addr.s6_addr, ipv6.bytes.size());
        ipv6.scopeId = found->sin6_scope_id;
        if (ipv6.scopeId != 0)
            ipv6.zone = QString::number(ipv6.scopeId);
        m_ipv6Address = ipv6;
    } else {
        m_ipAddress = reinterpret_cast<const sockaddr_in *>(result->ai_addr)->sin_addr.s_addr;
    }
    m_hostName = result->ai_canonname ? QString::fromUtf8(result->ai_canonname) : name;
    return true;
}

QByteArray TICMP::requestData(int size) {
    // A negative size gives empty data. A size of 10 gives the first 10 characters of the
    // sentence, and 60 gives the 45 characters followed by 15 spaces.
    QByteArray data(std::max(size, 0), ' ');
    std::memcpy(data.data(), requestSentence, std::min<std::size_t>(data.size(), 45));
    return data;
}

int TICMP::Ping() {
    m_lastError = 0;
    if (m_ipAddress == INADDR_NONE && !m_ipv6Address) {
        m_lastError = ipstatus::badDestination;
        display(QStringLiteral("Invalid host address"));
        return 0;
    }

    // The service takes the size as 16 bits and the time-out unsigned: values they cannot
    // carry are refused rather than wrapped around, before any buffer is sized from them.
    const bool valid = m_size >= 0 && m_size <= maxRequestSize && m_timeout >= 0;
    // An invalid request still gets a buffer, so the copy into m_reply below reads zeroed bytes.
    const QByteArray request = requestData(valid ? m_size : 0);
    // The buffer has room for the reply structure plus the echoed data: a 56-byte request gets 56
    // + sizeof(TIcmpEchoReply) bytes.
    std::vector<std::uint8_t> replyBuffer(request.size() + sizeof(TIcmpEchoReply), 0);
    if (OnEchoRequest)
        OnEchoRequest(this);

    TIpOptionInformation options{};
    options.Ttl = requestTtl;
    int result = 0;
    // Both callbacks still fire on this path, and the result is 0.
    if (!valid) {
        m_lastError = ipstatus::invalidParameter;
    } else if (m_ipv6Address && !m_entries.IcmpSendEcho6) {
        // A service without IPv6: the host is out of reach, as on a system without it.
        TIcmpEchoReply unreachable{};
        unreachable.Status = ipstatus::destNetUnreachable;
        // Writes the status into the buffer so that Reply().Status shows why nothing came back.
        std::memcpy(replyBuffer.data(), &unreachable, sizeof unreachable);
        m_lastError = ipstatus::destNetUnreachable;
    } else if (m_ipv6Address) {
        echo::Ipv6Destination destination{};
        std::copy(m_ipv6Address->bytes.begin(), m_ipv6Address->bytes.end(), destination.address);
        destination.scopeId = m_ipv6Address->scopeId;
        // Cleared so that replyAddress gives "::" when no one answers.
        m_replyFrom6.fill(0);
        result = static_cast<int>(m_entries.IcmpSendEcho6(
            m_handle, destination, request.constData(), static_cast<std::uint16_t>(m_size),
            &options, replyBuffer.data(), static_cast<std::uint32_t>(replyBuffer.size()),
            static_cast<std::uint32_t>(m_timeout), m_replyFrom6.data()));
        m_lastError = static_cast<int>(echo::lastError());
    } else {
        result = static_cast<int>(m_entries.IcmpSendEcho(
            m_handle, m_ipAddress, request.constData(), static_cast<std::uint16_t>(m_size),
            &options, replyBuffer.data(), static_cast<std::uint32_t>(replyBuffer.size()),
            static_cast<std::uint32_t>(m_timeout)));
        m_lastError = static_cast<int>(echo::lastError());
    }
    // m_reply is overwritten on every ping.
    std::memcpy(&m_reply, replyBuffer.data(), sizeof m_reply);
    if (OnEchoReply)
        OnEchoReply(this, result);
    return result;
}
