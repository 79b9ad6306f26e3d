// Exact conversion of a decimal mantissa of up to 19 digits times a small power of ten into
// the nearest double (ties to even), in integer arithmetic: the common long mantissas of
// export tools ("97.73394710205654690") without a library call.
#pragma once

#include <cstdint>

namespace record_io {

// The largest |exponent| scale_exactly takes: ten to it fits 64 bits.
inline constexpr std::int64_t kMaxScaledExponent = 19;

// Sets `value` to mantissa times ten to `exponent`, correctly rounded, and returns true when
// mantissa is nonzero and |exponent| <= kMaxScaledExponent (the result is then a normal
// number); false, with `value` unset, otherwise or where 128-bit integers are missing.
bool scale_exactly(std::uint64_t mantissa, std::int64_t exponent, double& value);

// Sets `value` to the double that every number strictly between mantissa and mantissa + 1
// times ten to `exponent` rounds to, and returns true, when they all round alike: the value of
// a longer mantissa whose first digits are `mantissa` and whose digits behind them are not all
// zero. False, with `value` unset, when a rounding boundary may lie in between, and as
// scale_exactly for a zero mantissa or an exponent beyond kMaxScaledExponent.
bool scale_bracket(std::uint64_t mantissa, std::int64_t exponent, double& value);

}  // namespace record_io
