#pragma once
// Status codes of the echo service, with the values Windows reports, so that callers and
// users see the same numbers on every platform.

#include <cstdint>

namespace ipstatus {

inline constexpr std::uint32_t Success = 0;
inline constexpr std::uint32_t InvalidHandle = 6;
inline constexpr std::uint32_t InvalidParameter = 87;
inline constexpr std::uint32_t BufferTooSmall = 11001;
inline constexpr std::uint32_t DestNetUnreachable = 11002;
inline constexpr std::uint32_t DestHostUnreachable = 11003;
inline constexpr std::uint32_t DestProtocolUnreachable = 11004;
inline constexpr std::uint32_t DestPortUnreachable = 11005;
inline constexpr std::uint32_t NoResources = 11006;
inline constexpr std::uint32_t PacketTooBig = 11009;
inline constexpr std::uint32_t RequestTimedOut = 11010;
inline constexpr std::uint32_t BadRoute = 11012;
inline constexpr std::uint32_t TtlExpiredTransit = 11013;
inline constexpr std::uint32_t TtlExpiredReassembly = 11014;
inline constexpr std::uint32_t ParameterProblem = 11015;
inline constexpr std::uint32_t SourceQuench = 11016;
inline constexpr std::uint32_t BadDestination = 11018;
inline constexpr std::uint32_t GeneralFailure = 11050;

} // namespace ipstatus

// Name-lookup error codes, with the values of the Windows socket library.
namespace lookuperror {

inline constexpr std::uint16_t Success = 0;
inline constexpr std::uint16_t Interrupted = 10004; // the lookup was cancelled
inline constexpr std::uint16_t HostNotFound = 11001;
inline constexpr std::uint16_t TryAgain = 11002; // a temporary failure
inline constexpr std::uint16_t NoRecovery = 11003;
inline constexpr std::uint16_t NoData = 11004; // the name exists but has no IPv4 address

} // namespace lookuperror
