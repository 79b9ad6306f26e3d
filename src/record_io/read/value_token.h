// The token scanner of the free-form reader: finds the extent and kind of one value token in
// a record and splits a number token into its parts. It decides every syntax error (a
// malformed token, a stray byte behind a value); whether a token converts into an item is left
// to value_conversion.
#pragma once

#include <cstddef>

#include "record_io/read/number_parts.h"

namespace record_io {

enum class TokenKind {
    Number,     // digits, signs, a point and exponent letters; see NumberParts
    Word,       // begins with I or N (after at most one sign): the infinity and NaN words
    Quoted,     // begins with a quotation mark or an apostrophe
    Logical,    // begins with T or F, or a point followed by one of them
    Malformed,  // a syntax error: the read fails with 59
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
