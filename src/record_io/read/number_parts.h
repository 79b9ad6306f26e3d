// The parts of a number token, which the token scanner and the digit words fill in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace record_io {

// The parts of a number token that has the real form: [sign] mantissa [exponent], the
// mantissa made of digits with at most one point and at least one digit, the exponent an
// exponent letter (D, E, Q) with an optional signed digit string, or a sign with digits and
// no letter. The scanner reads the digits' value and the exponent on its way through.
// Plain data without default values: the scanner sets every field of a number token, and
// zero-filling the whole record for every token costs more than the scan itself.
struct NumberParts {
    bool negative;
    bool exp_letter;  // the exponent begins with D, E or Q
    bool exp_sign;    // the exponent is a sign with digits and no letter ("1.5+3")
    const char* mantissa_begin;  // the first mantissa byte behind the sign
    const char* point;           // the point in the mantissa; null: none
    const char* mantissa_end;
    // The mantissa digits as one integer, the point left out; exact when digit_count <= 19.
    std::uint64_t digits_value;
    std::size_t digit_count;  // leading zeros included
    // The value is the mantissa digits' integer times ten to this: the written exponent less
    // the number of digits behind the point. Saturated far outside the range of a double.
    std::int64_t exponent;

    bool has_point() const { return point != nullptr; }
    // The mantissa digits in front of and behind the point.
    const char* int_end() const { return point != nullptr ? point : mantissa_end; }
    const char* frac_begin() const { return point != nullptr ? point + 1 : mantissa_end; }
};

}  // namespace record_io
