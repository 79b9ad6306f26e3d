// The powers of ten that fit 64 bits, for the reader's and the writer's integer arithmetic.
#pragma once

#include <array>
#include <cstdint>

namespace record_io {

// 10^0 to 10^19.
inline constexpr auto kPowersOfTen = [] {
    std::array<std::uint64_t, 20> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
}();

}  // namespace record_io
