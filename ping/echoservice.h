#pragma once
// The echo service: open a handle, send one ICMP echo and wait for its reply, close the handle.
// Its semantics are those of the Windows ICMP echo service, which TICMP was written against:
// a reply count as result, a 28-byte reply record, and an IP status code as the last error.
// TICMP reaches the service only through an echo::Library, resolved when the client is
// created, so that a test can hand it a library that fails to load or lacks an entry.
// The platform's implementation lives in one file (echoservice_linux.cpp).

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// IP options of a request; the time-to-live and the "don't fragment" flag are used.
struct TIpOptionInformation {
    std::uint8_t Ttl;
    std::uint8_t Tos;
    std::uint8_t Flags; // echo::ipFlagDf
    std::uint8_t OptionsSize;
    std::uint32_t OptionsData; // stand-in for a 32-bit pointer
};

// The reply record, in the 32-bit layout the echo service has always used.
struct TIcmpEchoReply {
    std::uint32_t Address;       // replying address, network byte order
    std::uint32_t Status;        // an ipstatus code
    std::uint32_t RoundTripTime; // milliseconds
    std::uint16_t DataSize;
    std::uint16_t Reserved;
    std::uint32_t Data; // stand-in for a 32-bit pointer: offset of the reply data in the buffer
    TIpOptionInformation Options;
};
#pragma pack(pop)

static_assert(sizeof(TIpOptionInformation) == 8);
static_assert(sizeof(TIcmpEchoReply) == 28);
static_assert(offsetof(TIcmpEchoReply, Status) == 4);
static_assert(offsetof(TIcmpEchoReply, RoundTripTime) == 8);
static_assert(offsetof(TIcmpEchoReply, DataSize) == 12);
static_assert(offsetof(TIcmpEchoReply, Data) == 16);
static_assert(offsetof(TIcmpEchoReply, Options) == 20);

namespace echo {

// TIpOptionInformation::Flags: send with "don't fragment" (IP_FLAG_DF). Without it a request
// too large for the path is fragmented on the way.
inline constexpr std::uint8_t ipFlagDf = 0x2;

using Handle = std::intptr_t;
inline constexpr Handle invalidHandle = -1;

using CreateFileFn = Handle (*)();
using CloseHandleFn = bool (*)(Handle);
// Sends one echo of `requestSize` bytes to `destination` (network byte order) and waits at most
// `timeout` ms. Returns the number of replies (0 or 1); the last error holds the status.
using SendEchoFn = std::uint32_t (*)(Handle handle, std::uint32_t destination,
                                     const void *requestData, std::uint16_t requestSize,
                                     const TIpOptionInformation *options, void *replyBuffer,
                                     std::uint32_t replySize, std::uint32_t timeout);

// An IPv6 destination: the address, and the interface it is reached through for a link-local
// one (an index, 0 for none).
struct Ipv6Destination {
    std::uint8_t address[16];
    std::uint32_t scopeId;
};

// The same for an IPv6 destination, on the same handle: its ICMPv6 socket is opened at the
// first IPv6 echo, so a system without IPv6 only ever fails those echoes ("unreachable").
// The reply record is the same; its Address cannot hold an IPv6 address and stays 0: the
// replying address (the target, or the router that reported an error) goes to `replyAddress`
// (16 bytes, may be null), all zeros when there is none. The TTL fields are hop limits.
using SendEcho6Fn = std::uint32_t (*)(Handle handle, const Ipv6Destination &destination,
                                      const void *requestData, std::uint16_t requestSize,
                                      const TIpOptionInformation *options, void *replyBuffer,
                                      std::uint32_t replySize, std::uint32_t timeout,
                                      std::uint8_t *replyAddress);

// The entries of a loaded service; a null entry is one the service does not provide. Without
// IcmpSendEcho6 the service has no IPv6: IPv6 targets are unreachable through it.
struct Entries {
    CreateFileFn IcmpCreateFile = nullptr;
    CloseHandleFn IcmpCloseHandle = nullptr;
    SendEchoFn IcmpSendEcho = nullptr;
    SendEcho6Fn IcmpSendEcho6 = nullptr;
};

// How a client gets at the service: load it, look its entries up, let it go.
struct Library {
    bool (*load)() = nullptr; // false when the service cannot be had
    Entries (*resolve)() = nullptr;
    void (*unload)() = nullptr;
};

// This system's echo service.
const Library &systemLibrary();

// The calling thread's last error, as the service and the resolver leave it. After a failed
// IcmpCreateFile it is a system error number (errno) saying why no socket could be had, as
// the Windows service leaves a system error code there.
std::uint32_t lastError();
void setLastError(std::uint32_t code);

// "dgram" (ping sockets) or "helper" (the privileged echo helper) for an open handle of the
// system service, else an empty text.
const char *handleKind(Handle handle);

// Makes handles created from now on send through the echo helper even where ping sockets are
// allowed (for measuring the helper).
void setAlwaysUseHelper(bool always);

} // namespace echo
