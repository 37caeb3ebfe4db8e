// The echo service on Linux. Each handle sends its echoes one of two ways:
//  - on its own ICMP "ping socket" (and an ICMPv6 one from its first IPv6 echo on), which
//    needs no privilege where net.ipv4.ping_group_range admits the user's group;
//  - where ping sockets are refused, through the privileged echo helper (echohelper/), a
//    small program of ours that alone holds raw sockets, with CAP_NET_RAW on its file.
// The program itself never opens a raw socket. Whichever way an echo went, the caller gets
// the same reply record and the same status codes.

#include "ping/echoservice.h"

#include "ping/echohelperclient.h"
#include "ping/echosocket.h"
#include "ping/ipstatus.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace echo {
namespace {

thread_local std::uint32_t threadLastError = 0;

// Why a ping socket could not be had, when the helper may stand in: EACCES (our group is
// outside net.ipv4.ping_group_range), EPERM (a security module said no), EAFNOSUPPORT or
// EPROTONOSUPPORT (a kernel without ping sockets; for ICMPv6 also one without IPv6, which the
// helper then reports as such).
bool pingSocketRefused(int error) {
    return error == EACCES || error == EPERM || error == EAFNOSUPPORT || error == EPROTONOSUPPORT;
}

// A handle's ways out: a ping socket per family where the system allows one, else the helper
// (started when first needed, and again after it failed).
struct Sockets {
    std::unique_ptr<EchoSocket> v4;
    std::unique_ptr<EchoSocket> v6;
    bool v6Tried = false; // whether an ICMPv6 ping socket was asked for yet
    int v6Error = 0;      // why it could not be had
    std::unique_ptr<EchoHelperClient> helper;
};

bool alwaysUseHelper = false;

std::mutex handlesMutex;
std::map<Handle, Sockets> handles;
Handle nextHandle = 1;

Sockets *findSockets(Handle handle) {
    std::lock_guard lock(handlesMutex);
    const auto it = handles.find(handle);
    return it == handles.end() ? nullptr : &it->second;
}

// Whether some open handle has a helper that said it holds its sockets.
bool helperRunning() {
    std::lock_guard lock(handlesMutex);
    return std::any_of(handles.begin(), handles.end(),
                       [](const auto &entry) { return entry.second.helper != nullptr; });
}

Handle createFile() {
    int error = 0;
    Sockets sockets;
    if (!alwaysUseHelper)
        sockets.v4 = EchoSocket::open(AF_INET, EchoSocket::Kind::Ping, error);
    bool helperLater = false;
    if (!sockets.v4 && (alwaysUseHelper || pingSocketRefused(error))) {
        // Started now rather than at the first echo, so that a helper that is missing or
        // lacks its capability is told at once, while the window can still say what to do.
        // A handle made while another's helper runs knows that already: its own helper starts
        // at its first echo, and a start-up that opens several handles waits for one helper.
        helperLater = helperRunning();
        if (!helperLater)
            sockets.helper = EchoHelperClient::start(error);
    }
    if (!sockets.v4 && !sockets.helper && !helperLater) {
        threadLastError = static_cast<std::uint32_t>(error);
        return invalidHandle;
    }
    std::lock_guard lock(handlesMutex);
    const Handle handle = nextHandle++;
    handles.emplace(handle, std::move(sockets));
    threadLastError = 0;
    return handle;
}

bool closeHandle(Handle handle) {
    std::lock_guard lock(handlesMutex);
    if (handles.erase(handle) == 0) {
        threadLastError = ipstatus::invalidHandle;
        return false;
    }
    return true;
}

// One echo through the helper, which is started again if an earlier one failed.
EchoResult echoThroughHelper(Sockets &sockets, const Target &to,
                             std::span<const std::uint8_t> payload, int ttl, bool dontFragment,
                             std::uint32_t timeout) {
    EchoResult result;
    result.status = ipstatus::generalFailure;
    if (!sockets.helper) {
        int error = 0;
        sockets.helper = EchoHelperClient::start(error);
        if (!sockets.helper)
            return result;
    }
    echohelper::Request request{};
    request.magic = echohelper::magic;
    request.kind = echohelper::requestEcho;
    request.ttl = static_cast<std::uint8_t>(std::clamp(ttl, 1, 255));
    request.flags = dontFragment ? echohelper::flagDontFragment : 0;
    request.timeoutMs = std::min(timeout, echohelper::maxTimeoutMs);
    request.dataSize = static_cast<std::uint16_t>(payload.size());
    if (to.family() == AF_INET6) {
        request.family = static_cast<std::uint8_t>(echohelper::Family::Ipv6);
        std::memcpy(request.address, to.ipv6(), 16);
        request.scopeId = reinterpret_cast<const sockaddr_in6 &>(to.address).sin6_scope_id;
    } else {
        request.family = static_cast<std::uint8_t>(echohelper::Family::Ipv4);
        const std::uint32_t ipv4 = to.ipv4();
        std::memcpy(request.address, &ipv4, sizeof ipv4);
    }
    echohelper::Answer answer{};
    if (!sockets.helper->exchange(request, payload, answer)) {
        // Ended, hung or talking nonsense: this echo failed, the next one starts a new helper.
        sockets.helper.reset();
        return result;
    }
    result.replied = answer.outcome == static_cast<std::uint8_t>(echohelper::Outcome::Reply);
    result.status = answer.status;
    result.ttl = answer.ttl;
    result.icmpType = answer.icmpType;
    result.icmpCode = answer.icmpCode;
    result.roundTrip = static_cast<Nanoseconds>(answer.roundTripNs);
    if (to.family() == AF_INET6)
        std::copy(std::begin(answer.from), std::end(answer.from), result.from.ipv6.begin());
    else
        std::memcpy(&result.from.ipv4, answer.from, sizeof result.from.ipv4);
    return result;
}

// The ping socket for `to`'s family, opened now for a first IPv6 echo; null when the helper
// must send this echo.
EchoSocket *pingSocketFor(Sockets &sockets, const Target &to) {
    if (to.family() == AF_INET)
        return sockets.v4.get();
    if (!sockets.v6Tried && sockets.v4) {
        sockets.v6Tried = true;
        sockets.v6 = EchoSocket::open(AF_INET6, EchoSocket::Kind::Ping, sockets.v6Error);
    }
    return sockets.v6.get();
}

EchoResult echoTo(Sockets &sockets, const Target &to, std::span<const std::uint8_t> payload,
                  const TIpOptionInformation *options, std::uint32_t timeout) {
    // Windows sends with TTL 128 when no options are given.
    const int ttl = options && options->Ttl ? options->Ttl : 128;
    const bool dontFragment = options && (options->Flags & ipFlagDf);
    if (EchoSocket *socket = pingSocketFor(sockets, to))
        return socket->sendEcho(to, payload, ttl, dontFragment, timeout);
    // IPv4 ping sockets but no IPv6 at all: IPv6 hosts are out of reach from here, helper or
    // none (a kernel without ping sockets fails IPv4 first and never gets here).
    if (sockets.v4 && sockets.v6Error == EAFNOSUPPORT) {
        EchoResult unreachable;
        unreachable.status = ipstatus::destNetUnreachable;
        return unreachable;
    }
    return echoThroughHelper(sockets, to, payload, ttl, dontFragment, timeout);
}

// Checks the arguments both families share. Null when the echo cannot go out, with the last
// error set.
Sockets *checkedSockets(Handle handle, const void *requestData, std::uint16_t requestSize,
                        const void *replyBuffer, std::uint32_t replySize) {
    Sockets *sockets = findSockets(handle);
    if (!sockets) {
        threadLastError = ipstatus::invalidHandle;
        return nullptr;
    }
    if (!replyBuffer || (!requestData && requestSize > 0)) {
        threadLastError = ipstatus::invalidParameter;
        return nullptr;
    }
    if (replySize < sizeof(TIcmpEchoReply) + requestSize) {
        threadLastError = ipstatus::bufferTooSmall;
        return nullptr;
    }
    return sockets;
}

// Writes what became of an echo into the reply record the caller gave (whose other fields
// stay as they came) and hands it back, with the request data behind it after a reply.
std::uint32_t fillReplyBuffer(void *replyBuffer, const EchoResult &result, const void *requestData,
                              std::uint16_t requestSize) {
    TIcmpEchoReply reply{};
    std::memcpy(&reply, replyBuffer, sizeof reply);
    reply.Status = threadLastError = result.status;
    reply.Address = result.from.ipv4;
    if (result.replied) {
        reply.RoundTripTime = static_cast<std::uint32_t>(result.roundTrip / 1'000'000);
        reply.DataSize = requestSize;
        reply.Data = sizeof(TIcmpEchoReply);
        reply.Options.Ttl = result.ttl;
    }
    std::memcpy(replyBuffer, &reply, sizeof reply);
    // An empty request may come as a null pointer, which memcpy must not get even for 0 bytes.
    if (result.replied && requestSize > 0)
        std::memcpy(static_cast<std::uint8_t *>(replyBuffer) + sizeof reply, requestData,
                    requestSize);
    return result.replied ? 1 : 0;
}

std::span<const std::uint8_t> payloadOf(const void *requestData, std::uint16_t requestSize) {
    return {static_cast<const std::uint8_t *>(requestData), requestData ? requestSize : 0u};
}

std::uint32_t sendEcho(Handle handle, std::uint32_t destination, const void *requestData,
                       std::uint16_t requestSize, const TIpOptionInformation *options,
                       void *replyBuffer, std::uint32_t replySize, std::uint32_t timeout) {
    Sockets *sockets = checkedSockets(handle, requestData, requestSize, replyBuffer, replySize);
    if (!sockets)
        return 0;
    EchoResult result;
    if (destination == 0 || destination == INADDR_NONE)
        result.status = ipstatus::badDestination;
    else
        result = echoTo(*sockets, Target(destination), payloadOf(requestData, requestSize), options,
                        timeout);
    return fillReplyBuffer(replyBuffer, result, requestData, requestSize);
}

std::uint32_t sendEcho6(Handle handle, const Ipv6Destination &destination, const void *requestData,
                        std::uint16_t requestSize, const TIpOptionInformation *options,
                        void *replyBuffer, std::uint32_t replySize, std::uint32_t timeout,
                        std::uint8_t *replyAddress) {
    Sockets *sockets = checkedSockets(handle, requestData, requestSize, replyBuffer, replySize);
    if (!sockets)
        return 0;
    EchoResult result;
    const bool unspecified =
        std::all_of(std::begin(destination.address), std::end(destination.address),
                    [](std::uint8_t b) { return b == 0; });
    if (unspecified)
        result.status = ipstatus::badDestination;
    else
        result = echoTo(*sockets, Target(destination.address, destination.scopeId),
                        payloadOf(requestData, requestSize), options, timeout);
    // The record cannot hold an IPv6 address: who answered goes to replyAddress.
    result.from.ipv4 = 0;
    if (replyAddress)
        std::memcpy(replyAddress, result.from.ipv6.data(), result.from.ipv6.size());
    return fillReplyBuffer(replyBuffer, result, requestData, requestSize);
}

bool load() {
    return true;
}
void unload() {}
Entries resolve() {
    return {createFile, closeHandle, sendEcho, sendEcho6};
}

} // namespace

const Library &systemLibrary() {
    static const Library library{load, resolve, unload};
    return library;
}

std::uint32_t lastError() {
    return threadLastError;
}
void setLastError(std::uint32_t code) {
    threadLastError = code;
}

void setAlwaysUseHelper(bool always) {
    alwaysUseHelper = always;
}

const char *handleKind(Handle handle) {
    const Sockets *sockets = findSockets(handle);
    if (!sockets)
        return "";
    return sockets->v4 ? "dgram" : "helper";
}

} // namespace echo
