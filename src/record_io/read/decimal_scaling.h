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

}  // namespace record_io
