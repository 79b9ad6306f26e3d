// The token scanner of the free-form reader: finds the extent and kind of one value token in
// a record and splits a number token into its parts. It decides every syntax error (a
// malformed token, a stray byte behind a value); whether a token converts into an item is left
// to value_conversion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace record_io {

enum class TokenKind {
    Number,     // digits, signs, a point and exponent letters; see NumberParts
    Word,       // begins with I or N (after at most one sign): the infinity and NaN words
    Quoted,     // begins with a quotation mark or an apostrophe
    Logical,    // begins with T or F, or a point followed by one of them
    Malformed,  // a syntax error: the read fails with 59
};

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

struct ValueToken {
    TokenKind kind = TokenKind::Malformed;
    const char* begin = nullptr;  // the token's bytes in the record
    const char* end = nullptr;    // one behind the token (at the asterisk of a repeat count)
    bool leading_plus = false;    // the token begins with '+'
    bool repeat_mark = false;     // a number token ended by an asterisk: a repeat count
    bool real_form = false;       // a number token with the real form; false: it scans but
                                  // cannot be converted ("1E3.5")
    NumberParts number;  // set for every number token, zero for other kinds
};

// Scans the token that begins at `p` (a value byte) in the record part [p, end) into `token`,
// setting every field: the reader keeps one record and fills it afresh per token.
void scan_value_token(const char* p, const char* end, ValueToken& token);

}  // namespace record_io
