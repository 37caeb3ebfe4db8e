#pragma once
// Round-trip figures over a run of values in the order they were measured, whatever their
// unit: a row's statistics keep whole milliseconds, a path's hops nanoseconds. `Values` has
// size() and at(i), 0 the oldest (RingBuffer, a vector, ...).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <type_traits>

namespace latencymath {

template <typename Values> auto smallest(const Values &values) {
    using T = std::decay_t<decltype(values.at(0))>;
    if (values.size() == 0)
        return std::optional<T>();
    T least = values.at(0);
    for (std::size_t i = 1; i < std::size_t(values.size()); ++i)
        least = std::min<T>(least, values.at(i));
    return std::optional<T>(least);
}

template <typename Values> auto largest(const Values &values) {
    using T = std::decay_t<decltype(values.at(0))>;
    if (values.size() == 0)
        return std::optional<T>();
    T most = values.at(0);
    for (std::size_t i = 1; i < std::size_t(values.size()); ++i)
        most = std::max<T>(most, values.at(i));
    return std::optional<T>(most);
}

template <typename Values> std::optional<double> mean(const Values &values) {
    const std::size_t n = std::size_t(values.size());
    if (n == 0)
        return std::nullopt;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += double(values.at(i));
    return sum / double(n);
}

// The jitter: the mean absolute difference between consecutive values, in the order they were
// measured (sorting first would hide how much they jump); needs two values.
template <typename Values> std::optional<double> meanSuccessiveDifference(const Values &values) {
    const std::size_t n = std::size_t(values.size());
    if (n < 2)
        return std::nullopt;
    double sum = 0.0;
    for (std::size_t i = 1; i < n; ++i)
        sum += std::abs(double(values.at(i)) - double(values.at(i - 1)));
    return sum / double(n - 1);
}

} // namespace latencymath
