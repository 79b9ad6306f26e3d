// The one-operation conversion of most decimal values: a mantissa exact in a double times or
// divided by an exact power of ten is a single correctly rounded operation.
#pragma once

#include <bit>
#include <cstdint>

namespace record_io::exact_tens {

// Every power of ten up to 1e22 is exact in a 64-bit double.
inline constexpr double kPowers[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};
inline constexpr int kMaxPower = 22;
// Up to 2^53 an integer mantissa is exact in a double.
inline constexpr std::uint64_t kMantissaLimit = std::uint64_t{1} << 53;

// Sets the sign bit without a branch (the sign of the data is unpredictable).
inline double with_sign(double magnitude, bool negative) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) | std::uint64_t{negative} << 63);
}

// Whether ten to `exponent` or to -exponent is exact in a double: one comparison.
inline bool exact_power(std::int64_t exponent) {
    return static_cast<std::uint64_t>(exponent + kMaxPower) <= 2 * kMaxPower;
}

// Sets `value` to mantissa times ten to `exponent` when one operation gives it exactly rounded.
inline bool one_operation(std::uint64_t mantissa, std::int64_t exponent, bool negative, double& value) {
    if (mantissa > kMantissaLimit || !exact_power(exponent)) return false;
    const double m = static_cast<double>(mantissa);
    value = with_sign(exponent >= 0 ? m * kPowers[exponent] : m / kPowers[-exponent], negative);
    return true;
}

// one_operation for any mantissa exact in a double: one whose bits from the highest one to the
// lowest one span at most 53, as the trailing decimal zeros of "5.00000000000000000" make a
// mantissa beyond 2^53 that is. Out of the common path: it takes a few instructions more.
inline bool exact_mantissa_operation(std::uint64_t mantissa, std::int64_t exponent, bool negative, double& value) {
    if ((mantissa >> (std::countr_zero(mantissa) & 63)) > kMantissaLimit || !exact_power(exponent)) return false;
    const double m = static_cast<double>(mantissa);
    value = with_sign(exponent >= 0 ? m * kPowers[exponent] : m / kPowers[-exponent], negative);
    return true;
}

}  // namespace record_io::exact_tens
