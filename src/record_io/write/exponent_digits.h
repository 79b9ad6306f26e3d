// The decimal digits of an exponent-form field: the exact stored value rounded to a given
// number of significant digits.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "record_io/exact_tens.h"
#include "record_io/powers_of_ten.h"

namespace record_io {

// Rounds `magnitude` (finite, above zero, possibly subnormal) to `d` significant digits, to
// nearest with ties to even, and writes the digits D1..Dd (D1 not 0) to `digits`. Returns the
// exponent k with magnitude ≈ 0.D1..Dd × 10^k; a carry out of the first digit is already in k.
// With d = 0 no digit is written and k is that of the value rounded to one digit.
//
// Values of moderate size take a path of one scaling by a power of ten (at most nine digits,
// away from midpoints) or an exact integer path (at most 17 digits); all others go through
// std::to_chars.
int exponent_digits(double magnitude, std::uint32_t d, char* digits);

// The same result through std::to_chars alone, for every value: the reference for the
// integer path.
int exponent_digits_by_to_chars(double magnitude, std::uint32_t d, char* digits);

// The digits of a value as one integer: 10^(d-1) <= q < 10^d, magnitude ≈ 0.q × 10^k.
struct RoundedDigits {
    std::uint32_t q;
    int k;
};

namespace scaled {

// Scales 10^p for p from -kMaxTen to kMaxTen and the powers of ten that decide the decade.
inline constexpr int kMaxTen = 22;
inline constexpr std::uint32_t kMaxDigits = 9;
// The scaled value carries this many bits of fraction into the integer conversion.
inline constexpr int kFractionBits = 20;

// 10^p × 2^20, indexed by p + kMaxTen: exact for p >= 0 (10^22 is the last power of ten a
// double holds); for p < 0 the nearest double of 10^p (one correctly rounded division of
// exact values), times 2^20, which is exact.
static_assert(exact_tens::kMaxPower >= kMaxTen);
inline constexpr auto kScales = [] {
    std::array<double, 2 * kMaxTen + 1> s{};
    for (int p = 0; p <= kMaxTen; ++p) {
        const double ten = exact_tens::kPowers[static_cast<std::size_t>(p)];
        s[static_cast<std::size_t>(kMaxTen + p)] = ten * 0x1p20;
        s[static_cast<std::size_t>(kMaxTen - p)] = 1 / ten * 0x1p20;
    }
    return s;
}();

// The decade of the values of one binade, 2^b <= magnitude < 2^(b+1): k is `low`, or
// low + 1 from `ten` up, the nearest double of 10^low (exact from 10^0 to 10^22, else one
// correctly rounded division of exact values).
struct Decade {
    double ten;
    int low;
};

// floor(b log10 2) + 1, for |b| up to a few thousand.
constexpr int low_decade(int b) { return ((b * 78913) >> 18) + 1; }

// The binades whose decades keep |d - k| <= kMaxTen for every d from 1 to kMaxDigits,
// indexed by the biased binary exponent less kFirstBinade.
inline constexpr int kLowestDecade = static_cast<int>(kMaxDigits) - kMaxTen;
inline constexpr int kHighestDecade = 1 + kMaxTen - 1;  // low + 1 <= 1 + kMaxTen
inline constexpr int kFirstBinade = [] {
    int biased = 1;
    while (low_decade(biased - 1023) < kLowestDecade) ++biased;
    return biased;
}();
inline constexpr int kBinades = [] {
    int biased = kFirstBinade;
    while (low_decade(biased - 1023) <= kHighestDecade) ++biased;
    return biased - kFirstBinade;
}();
inline constexpr auto kDecades = [] {
    const auto& tens = exact_tens::kPowers;
    std::array<Decade, kBinades> decades{};
    for (int i = 0; i < kBinades; ++i) {
        const int low = low_decade(kFirstBinade + i - 1023);
        decades[static_cast<std::size_t>(i)] = {low >= 0 ? tens[static_cast<std::size_t>(low)]
                                                         : 1 / tens[static_cast<std::size_t>(-low)],
                                                low};
    }
    return decades;
}();

inline constexpr auto& kTens = kPowersOfTen;

}  // namespace scaled

// The path of most values, for d from 1 to 9. The decade k comes from the binary exponent
// and one comparison with 10^k; then t = magnitude × 10^(d-k) × 2^20 takes at most two
// roundings of relative size 2^-53 (one when d - k >= 0), so that t, below 2^50, lies within
// 1/4 of the exact product. Unless the integer part of t lies at most one unit from a
// midpoint (an odd multiple of 2^19), the exact product then rounds to the same d digits as
// t: false next to midpoints, and the exact paths decide. False also for subnormals, for
// magnitudes beyond about 10^-14 to 10^23, and where the decade comparison erred (next to a
// power of ten that is not an exact double).
[[gnu::always_inline]] inline bool scaled_digits(double magnitude, std::uint32_t d, RoundedDigits& out) {
    using namespace scaled;
    if (d - 1 >= kMaxDigits) return false;  // d == 0 wraps around
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    // Subnormals (biased exponent 0, read as zero under the run's flush mode) wrap around.
    const std::uint32_t binade = static_cast<std::uint32_t>(bits >> 52) - kFirstBinade;
    if (binade >= kDecades.size()) return false;
    const Decade& decade = kDecades[binade];
    const int k = decade.low + (magnitude >= decade.ten ? 1 : 0);
    const double t = magnitude * kScales[static_cast<std::size_t>(kMaxTen + static_cast<int>(d) - k)];
    // Below 2^50: the signed conversion, a single instruction, suffices.
    const auto n = static_cast<std::uint64_t>(static_cast<std::int64_t>(t));
    constexpr std::uint64_t kHalf = std::uint64_t{1} << (kFractionBits - 1);
    constexpr std::uint64_t kFraction = (std::uint64_t{1} << kFractionBits) - 1;
    // From 10^(d-1) to just below 10^d + 1/2; outside, the decade comparison erred.
    const std::uint64_t lowest = kTens[d - 1] << kFractionBits;
    if (n - lowest >= (kTens[d] << kFractionBits) + kHalf - lowest) return false;
    if ((n & kFraction) - (kHalf - 1) <= 1) return false;  // next to a midpoint
    const auto q = static_cast<std::uint32_t>((n + kHalf) >> kFractionBits);
    // 10^d: the carry, 9.99..95 becomes 1.00..0 one decade up (or the decade comparison was
    // one too low, with the same result).
    if (q == kTens[d]) [[unlikely]] {
        out = {static_cast<std::uint32_t>(kTens[d - 1]), k + 1};
        return true;
    }
    out = {q, k};
    return true;
}

}  // namespace record_io
