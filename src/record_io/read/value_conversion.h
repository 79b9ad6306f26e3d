// Converting a scanned value token into the value of an item. Each conversion returns false
// when the token cannot be converted (the read fails with 64); syntax errors never get here.
#pragma once

#include <cstdint>

#include "record_io/read/value_token.h"

namespace record_io {

// An integer-form token (sign and digits) within the 32-bit range, or a real-form token
// converted as a real and truncated toward zero, whose result must lie in the 32-bit range.
bool to_int32(const ValueToken& token, std::int32_t& value);

// A number token correctly rounded to the nearest 64-bit value (overflow fails, underflow
// gives a zero with the mantissa's sign), or an infinity or NaN word.
bool to_real64(const ValueToken& token, double& value);

// The number token's value from its parts (`token_end` one behind its last byte), as to_real64.
bool number_to_real64(const NumberParts& n, const char* token_end, double& value);

// A mantissa's exact integer value (at most 19 digits) times ten to `exponent`, when one of the
// exact paths takes it: a zero, one operation on exact doubles or the integer scaling. False,
// with `value` unset, when only the full conversion of the token can tell the value.
bool exact_real64(std::uint64_t mantissa, std::int64_t exponent, bool negative, double& value);

// The magnitude of the mantissa [begin, end) of more than 19 digits (its point at `point`,
// null: none) times ten to `exponent` (the written exponent less the digits behind the point),
// from its first 19 significant digits and whether a nonzero digit follows them: a zero, a
// value between two neighbours that round to the same double, or one whose digits behind are
// all zeros and an exact path takes. False, with `value` unset, when only the full conversion
// can tell. Eight bytes behind the mantissa must be readable (the one-pass read's padding).
bool long_mantissa_real64(const char* begin, const char* point, const char* end, std::int64_t exponent,
                          double& value);

// The count of a repeat prefix: an integer-form token of 32 bits; a count below 1 counts as 1.
bool to_repeat_count(const ValueToken& token, std::int32_t& count);

}  // namespace record_io
