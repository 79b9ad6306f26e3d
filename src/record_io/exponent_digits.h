// The decimal digits of an exponent-form field: the exact stored value rounded to a given
// number of significant digits.
#pragma once

#include <cstdint>

namespace record_io {

// Rounds `magnitude` (finite, above zero, possibly subnormal) to `d` significant digits, to
// nearest with ties to even, and writes the digits D1..Dd (D1 not 0) to `digits`. Returns the
// exponent k with magnitude ≈ 0.D1..Dd × 10^k; a carry out of the first digit is already in k.
// With d = 0 no digit is written and k is that of the value rounded to one digit.
//
// Values of moderate size take a path of one scaling by an exact power of ten (at most nine
// digits, away from midpoints) or an exact integer path (at most 17 digits); all others go
// through std::to_chars.
int exponent_digits(double magnitude, std::uint32_t d, char* digits);

// The same result through std::to_chars alone, for every value: the reference for the
// integer path.
int exponent_digits_by_to_chars(double magnitude, std::uint32_t d, char* digits);

}  // namespace record_io
