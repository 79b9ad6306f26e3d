// The decimal digits of an exponent-form field: the exact stored value rounded to a given
// number of significant digits.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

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
inline constexpr auto kScales = [] {
    std::array<double, 2 * kMaxTen + 1> s{};
    double ten = 1;
    for (int p = 0; p <= kMaxTen; ++p, ten *= 10) {
        s[static_cast<std::size_t>(kMaxTen + p)] = ten * 0x1p20;
        s[static_cast<std::size_t>(kMaxTen - p)] = 1 / ten * 0x1p20;
    }
    return s;
}();

// The nearest double of 10^e, indexed by e + kMaxTen, for e from -kMaxTen to kMaxTen + kMaxDigits:
// each one correctly rounded operation on exact values (10^22 × 10^j beyond 10^22).
inline constexpr auto kDecades = [] {
    std::array<double, 2 * kMaxTen + kMaxDigits + 1> t{};
    double ten = 1;
    for (int e = 0; e <= kMaxTen; ++e, ten *= 10) {
        t[static_cast<std::size_t>(kMaxTen + e)] = ten;
        t[static_cast<std::size_t>(kMaxTen - e)] = 1 / ten;
    }
    double small_ten = 10;
    for (int j = 1; j <= static_cast<int>(kMaxDigits); ++j, small_ten *= 10) {
        t[static_cast<std::size_t>(2 * kMaxTen + j)] = t[2 * kMaxTen] * small_ten;
    }
    return t;
}();

inline constexpr std::uint64_t kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

}  // namespace scaled

// The path of most values, for d from 1 to 9. The decade k comes from the binary exponent
// and one comparison with 10^k; then t = magnitude × 10^(d-k) × 2^20 takes at most two
// roundings of relative size 2^-53 (one when d - k >= 0), so that t, below 2^50, lies within
// 1/4 of the exact product. Unless the integer part of t lies at most one unit from a
// midpoint (an odd multiple of 2^19), the exact product then rounds to the same d digits as
// t: false next to midpoints, and the exact paths decide. False also outside |d - k| <= 22,
// for subnormals and where the decade comparison erred (next to a power of ten that is not
// an exact double).
[[gnu::always_inline]] inline bool scaled_digits(double magnitude, std::uint32_t d, RoundedDigits& out) {
    using namespace scaled;
    if (d - 1 >= kMaxDigits) return false;  // d == 0 wraps around
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const int biased = static_cast<int>(bits >> 52);
    if (biased == 0) return false;  // subnormal: read as zero under the run's flush mode
    // 2^b <= magnitude < 2^(b+1) puts k at e = floor(b log10 2) + 1 or at e + 1: at e + 1
    // from 10^e up.
    const int e = (((biased - 1023) * 78913) >> 18) + 1;
    if (static_cast<std::uint32_t>(e + kMaxTen) >= kDecades.size()) return false;
    const int k = e + (magnitude >= kDecades[static_cast<std::size_t>(e + kMaxTen)] ? 1 : 0);
    const int p = static_cast<int>(d) - k;
    if (static_cast<std::uint32_t>(p + kMaxTen) >= kScales.size()) return false;
    const double t = magnitude * kScales[static_cast<std::size_t>(p + kMaxTen)];
    // Below 2^50: the signed conversion, a single instruction, suffices.
    const auto n = static_cast<std::uint64_t>(static_cast<std::int64_t>(t));
    if (n < kTens[d - 1] << kFractionBits) return false;  // the decade comparison was one too high
    constexpr std::uint64_t kHalf = std::uint64_t{1} << (kFractionBits - 1);
    constexpr std::uint64_t kFraction = (std::uint64_t{1} << kFractionBits) - 1;
    if ((n & kFraction) - (kHalf - 1) <= 1) return false;  // next to a midpoint
    auto q = static_cast<std::uint32_t>((n + kHalf) >> kFractionBits);
    // Up to 10^d the carry: 9.99..95 becomes 1.00..0 one decade up. Beyond, the comparison
    // was one too low.
    if (q >= kTens[d]) {
        if (q != kTens[d]) return false;
        out = {static_cast<std::uint32_t>(kTens[d - 1]), k + 1};
        return true;
    }
    out = {q, k};
    return true;
}

}  // namespace record_io
