#include "ping/echohelperprotocol.h"

#include <algorithm>
#include <cstring>

namespace echohelper {
namespace {

bool allZero(const std::uint8_t *bytes, std::size_t size) {
    return std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; });
}

// What the kernel's ping socket would not send to either: no host is behind these.
bool isHostAddress4(const std::uint8_t *a) {
    if (a[0] == 0) // "this network", the unspecified address among them
        return false;
    if (a[0] >= 224 && a[0] <= 239) // multicast
        return false;
    return !(a[0] == 255 && a[1] == 255 && a[2] == 255 && a[3] == 255); // limited broadcast
}

bool isHostAddress6(const std::uint8_t *a) {
    if (allZero(a, 16) || a[0] == 0xff) // unspecified; multicast
        return false;
    // IPv4-mapped: such a host is reached over IPv4, never by an ICMPv6 echo.
    static constexpr std::uint8_t mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(a, mappedPrefix, sizeof mappedPrefix) != 0;
}

} // namespace

Refusal checkRequest(std::span<const std::uint8_t> message) {
    Request request;
    if (message.size() < sizeof request)
        return Refusal::Malformed;
    std::memcpy(&request, message.data(), sizeof request);
    if (request.magic != magic || request.reserved != 0)
        return Refusal::Malformed;
    if (request.kind != requestEcho)
        return Refusal::NotEcho;
    if (request.dataSize > maxData)
        return Refusal::TooLarge;
    if (message.size() != sizeof request + request.dataSize)
        return Refusal::Malformed;
    if ((request.flags & ~flagDontFragment) != 0)
        return Refusal::Malformed;
    if (request.ttl == 0)
        return Refusal::BadTtl;
    if (request.timeoutMs > maxTimeoutMs)
        return Refusal::BadTimeout;
    switch (static_cast<Family>(request.family)) {
    case Family::Ipv4:
        if (request.scopeId != 0 || !allZero(request.address + 4, 12))
            return Refusal::Malformed;
        return isHostAddress4(request.address) ? Refusal::None : Refusal::BadDestination;
    case Family::Ipv6:
        return isHostAddress6(request.address) ? Refusal::None : Refusal::BadDestination;
    }
    return Refusal::Malformed;
}

} // namespace echohelper
