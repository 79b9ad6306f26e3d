// The token scanner of the free-form reader: finds the extent and kind of one value token in
// a record and splits a number token into its parts. It decides every syntax error (a
// malformed token, a stray byte behind a value); whether a token converts into an item is left
// to value_conversion.
#pragma once

namespace record_io {

enum class TokenKind {
    Number,     // digits, signs, a point and exponent letters; see NumberParts
    Word,       // begins with I or N (after at most one sign): the infinity and NaN words
    Quoted,     // begins with a quotation mark or an apostrophe
    Logical,    // begins with T or F, or a point followed by one of them
    Malformed,  // a syntax error: the read fails with 59
};

// The parts of a number token, as pointers into the record. Filled only for tokens that have
// the real form: [sign] mantissa [exponent], the mantissa made of digits with at most one
// point and at least one digit, the exponent an exponent letter (D, E, Q) with an optional
// signed digit string, or a sign with digits and no letter.
struct NumberParts {
    bool negative = false;
    bool has_point = false;
    bool exp_letter = false;  // the exponent begins with D, E or Q
    bool exp_sign = false;    // the exponent is a sign with digits and no letter ("1.5+3")
    bool exp_negative = false;
    const char* int_begin = nullptr;  // mantissa digits in front of the point
    const char* int_end = nullptr;
    const char* frac_begin = nullptr;  // mantissa digits behind the point
    const char* frac_end = nullptr;
    const char* exp_begin = nullptr;  // exponent digits (none after a bare letter: "1E")
    const char* exp_end = nullptr;
};

struct ValueToken {
    TokenKind kind = TokenKind::Malformed;
    const char* begin = nullptr;  // the token's bytes in the record
    const char* end = nullptr;    // one behind the token (at the asterisk of a repeat count)
    bool leading_plus = false;    // the token begins with '+'
    bool repeat_mark = false;     // a number token ended by an asterisk: a repeat count
    bool real_form = false;       // a number token with the real form; false: it scans but
                                  // cannot be converted ("1E3.5")
    NumberParts number;
};

// Scans the token that begins at `p` (a value byte) in the record part [p, end).
ValueToken scan_value_token(const char* p, const char* end);

}  // namespace record_io
