#pragma once
// How many echoes the helper sends: token buckets, one for all echoes and one per
// destination. Generous for any real use (a refresh pass of thousands of hosts every few
// seconds, a path probed hop by hop several times a second), and far below a flood.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

class RateLimit {
public:
    // Per destination: 100 echoes a second, in bursts of up to 100 (one per 10 ms on
    // average: iputils' ping allows a user no interval under 2 ms). In all: 10,000 a second,
    // in bursts of up to 20,000 (passes over thousands of hosts on a fast network, one after
    // another; twenty users' pings at iputils' fastest).
    static constexpr double perDestinationRate = 100;
    static constexpr double perDestinationBurst = 100;
    static constexpr double totalRate = 10000;
    static constexpr double totalBurst = 20000;

    // Destinations remembered at most (about 80 bytes each).
    static constexpr std::size_t maxDestinations = 65536;

    using Destination = std::array<std::uint8_t, 17>; // family, then the address

    // Whether one more echo to `destination` may go out at `nowNs` (monotonic); takes it
    // from the buckets when it may.
    bool allow(const Destination &destination, std::int64_t nowNs);

private:
    struct Bucket {
        double tokens;
        std::int64_t updatedNs;
        bool take(double rate, double burst, std::int64_t nowNs);
    };
    void forgetFullBuckets(std::int64_t nowNs);

    Bucket m_total{totalBurst, 0};
    std::map<Destination, Bucket> m_destinations;
};
