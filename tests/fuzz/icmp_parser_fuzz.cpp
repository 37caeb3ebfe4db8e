// libFuzzer target: whatever arrives on an ICMP or ICMPv6 socket, the parsers must neither read
// outside it nor hand back data that lies outside it; whatever arrives at the echo helper, its
// check reads nothing outside the message and passes only a request whose lengths add up.

#include "ping/echohelperprotocol.h"
#include "ping/icmppacket.h"

#include <cstring>

#include <cstdlib>

namespace {

void checkInside(std::span<const std::uint8_t> input, const icmp::Message &m) {
    if (m.data.empty())
        return;
    const auto *begin = input.data(), *end = input.data() + input.size();
    if (m.data.data() < begin || m.data.data() + m.data.size() > end)
        std::abort();
    volatile std::uint8_t sink = 0;
    for (std::uint8_t b : m.data) // touch every byte: ASan reports any that is not ours
        sink = sink ^ b;
}

// A quoted request is our echo request or nothing.
void checkQuoted(const icmp::Message &quoted) {
    if (quoted.kind != icmp::Message::Kind::Error && quoted.kind != icmp::Message::Kind::Malformed)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    checkInside(input, icmp::parseIpPacket(input));
    checkInside(input, icmp::parseIcmp(input));
    checkQuoted(icmp::parseQuotedRequest(input));
    const auto m = icmp::parseIpPacket(input);
    icmp::statusFromIcmpError(m.type, m.code);

    const auto m6 = icmp::parseIcmp6(input);
    checkInside(input, m6);
    // Only an echo reply carries data, and only an error quotes a request.
    if (m6.kind == icmp::Message::Kind::Error && !icmp::isError6(m6.type))
        std::abort();
    checkQuoted(icmp::parseQuotedRequest6(input));
    icmp::statusFromIcmp6Error(m6.type, m6.code);

    if (echohelper::checkRequest(input) == echohelper::Refusal::None) {
        echohelper::Request request;
        std::memcpy(&request, data, sizeof request);
        if (size != sizeof request + request.dataSize || request.dataSize > echohelper::maxData ||
            request.ttl == 0)
            std::abort();
    }
    return 0;
}
