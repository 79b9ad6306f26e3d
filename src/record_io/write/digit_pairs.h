// The hundred two-digit pairs "00" to "99", for writing decimal digits two at a time.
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

}  // namespace record_io
