#pragma once
// Status codes of the echo service, with the values Windows reports, so that callers and
// users see the same numbers on every platform.

#include <cstdint>

namespace ipstatus {

inline constexpr std::uint32_t success = 0;
inline constexpr std::uint32_t invalidHandle = 6;
inline constexpr std::uint32_t invalidParameter = 87;
inline constexpr std::uint32_t bufferTooSmall = 11001;
inline constexpr std::uint32_t destNetUnreachable = 11002;
inline constexpr std::uint32_t destHostUnreachable = 11003;
inline constexpr std::uint32_t destProtocolUnreachable = 11004;
inline constexpr std::uint32_t destProhibited = 11004; // IPv6's name for the same code
inline constexpr std::uint32_t destPortUnreachable = 11005;
inline constexpr std::uint32_t noResources = 11006;
inline constexpr std::uint32_t packetTooBig = 11009;
inline constexpr std::uint32_t requestTimedOut = 11010;
inline constexpr std::uint32_t badRoute = 11012;
inline constexpr std::uint32_t ttlExpiredTransit = 11013;
inline constexpr std::uint32_t ttlExpiredReassembly = 11014;
inline constexpr std::uint32_t parameterProblem = 11015;
inline constexpr std::uint32_t sourceQuench = 11016;
inline constexpr std::uint32_t badDestination = 11018;
inline constexpr std::uint32_t generalFailure = 11050;

} // namespace ipstatus

// Name-lookup error codes, with the values of the Windows socket library.
namespace lookuperror {

inline constexpr std::uint16_t success = 0;
inline constexpr std::uint16_t interrupted = 10004; // the lookup was cancelled
inline constexpr std::uint16_t hostNotFound = 11001;
inline constexpr std::uint16_t tryAgain = 11002; // a temporary failure
inline constexpr std::uint16_t noRecovery = 11003;
inline constexpr std::uint16_t noData = 11004; // the name exists but has no address

} // namespace lookuperror
