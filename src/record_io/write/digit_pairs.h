// The hundred two-digit pairs "00" to "99", for writing decimal digits two at a time, and the
// last two columns of the small integer fields.
#pragma once

#include <array>
#include <cstddef>

namespace record_io {

inline constexpr auto kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// " 0" to " 9" and "10" to "99": the last two columns of an integer field of 0 to 99 with one
// minimum digit.
inline constexpr auto kSmallFields = [] {
    std::array<char, 200> fields = kDigitPairs;
    for (std::size_t i = 0; i < 10; ++i) fields[2 * i] = ' ';
    return fields;
}();

}  // namespace record_io
