#include "record_io/read/value_token.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "record_io/read/byte_classes.h"
#include "record_io/read/digit_words.h"

namespace record_io {
namespace {

using namespace digit_words;

namespace bc = byte_classes;

// An exponent beyond this is far outside the range of any double; saturating keeps the
// arithmetic on it from overflowing whatever the token's length.
constexpr std::int64_t kExponentCap = 1'000'000'000'000;

// The flags that tell a token's kind from its first two bytes: quotes begin quoted constants,
// T and F logical ones (also behind a point), I and N words (also behind a sign).
constexpr std::uint16_t kLeadFlags = bc::kQuoteLead | bc::kLogicalLead | bc::kWordLead | bc::kSign | bc::kPoint;
static_assert(bc::kSign == 1u, "the sign's flag selects the byte behind it by its value");

// The syntax rules of a number token that did not match the real form: true when the token
// is malformed, false when it scans and only its form is wrong ("1E3.5").
bool breaks_number_syntax(const char* begin, const char* end) {
    bool point = false;
    bool letter = false;
    bool digit = false;
    bool after_sign = false;
    for (const char* p = begin; p < end; ++p) {
        const std::uint16_t c = bc::of(*p);
        if (c & bc::kSign) {
            if (after_sign) return true;
            after_sign = true;
            continue;
        }
        if (c & bc::kDigit) {
            digit = true;
        } else if (c & bc::kPoint) {
            if (point) return true;
            point = true;
        } else if (c & bc::kExponentLetter) {
            if (letter || !digit) return true;
            letter = true;
        } else {
            return true;
        }
        after_sign = false;
    }
    return after_sign || !digit;
}

// Sets the token's end at `p` and looks at the byte there: an asterisk makes the token a
// repeat count, a closing parenthesis is a stray byte behind a value.
void end_number(ValueToken& token, const char* p, const char* end) {
    token.end = p;
    if (p == end) return;
    if (*p == '*') token.repeat_mark = true;
    if (*p == ')') token.kind = TokenKind::Malformed;
}

void scan_number(const char* begin, const char* end, ValueToken& token) {
    token.kind = TokenKind::Number;
    token.begin = begin;
    token.repeat_mark = false;
    NumberParts& n = token.number;
    const char* p = begin;
    // The caller hands over at least one byte. Signs are taken without a branch: their
    // presence is as unpredictable as the data.
    n.negative = *p == '-';
    token.leading_plus = *p == '+';
    p += n.negative | token.leading_plus;
    const Mantissa mantissa = scan_mantissa(p, end);
    set_mantissa(n, p, mantissa);
    const std::int64_t frac_digits = mantissa.frac_digits;
    p = mantissa.end;
    n.exp_letter = false;
    n.exp_sign = false;
    bool form = n.digit_count != 0;
    std::int64_t written = 0;
    bool exp_negative = false;
    // Only an exponent letter or a sign begins an exponent; anything else ends the mantissa.
    const std::uint16_t behind = p < end ? bc::of(*p) : bc::kBlank;
    std::uint16_t after = behind;  // the flags of the byte behind the number; a blank's at the end
    if (form && (behind & (bc::kExponentLetter | bc::kSign))) {
        bool needs_digit = false;
        if (behind & bc::kExponentLetter) {
            n.exp_letter = true;
            ++p;
            if (p < end && bc::is(*p, bc::kSign)) {
                exp_negative = *p++ == '-';
                needs_digit = true;
            }
        } else {
            n.exp_sign = true;
            exp_negative = *p++ == '-';
            needs_digit = true;
        }
        const char* exp_digits = p;
        for (; p < end; ++p) {
            const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
            if (digit > 9) break;
            written = written * 10 + digit;
            if (written > kExponentCap) written = kExponentCap;
        }
        if (needs_digit && exp_digits == p) form = false;
        after = p < end ? bc::of(*p) : bc::kBlank;
    }
    n.exponent = (exp_negative ? -written : written) - frac_digits;
    if (form && (after & bc::kNumberEnd)) {
        token.real_form = true;
        end_number(token, p, end);
        return;
    }
    // Not the real form: find the token's end and tell a syntax error from a bad form.
    token.real_form = false;
    while (p < end && !bc::is(*p, bc::kNumberEnd)) ++p;
    token.number = NumberParts{};
    if (breaks_number_syntax(begin, p)) token.kind = TokenKind::Malformed;
    end_number(token, p, end);
}

// A token of another kind than a number: no number parts, no repeat mark.
void begin_other(ValueToken& token, TokenKind kind, const char* begin) {
    token.number = NumberParts{};
    token.kind = kind;
    token.begin = begin;
    token.leading_plus = *begin == '+';
    token.repeat_mark = false;
    token.real_form = false;
}

// A word runs up to a blank, comma, slash or closing parenthesis; a NaN word takes a
// parenthesised part directly behind it, closing parenthesis included.
void scan_word(const char* begin, const char* end, ValueToken& token) {
    begin_other(token, TokenKind::Word, begin);
    const char* letters = bc::is(*begin, bc::kSign) ? begin + 1 : begin;
    const char* p = letters;
    while (p < end && !bc::is(*p, bc::kWordEnd)) ++p;
    if (p < end && *p == ')' && (*letters == 'N' || *letters == 'n') &&
        std::memchr(letters, '(', static_cast<std::size_t>(p - letters)) != nullptr) {
        ++p;
    }
    token.end = p;
    if (p < end && !bc::is(*p, bc::kValueFollower)) token.kind = TokenKind::Malformed;
}

// Quoted and logical constants fail as soon as they are recognised; their extent does not matter.
void constant(TokenKind kind, const char* p, ValueToken& token) {
    begin_other(token, kind, p);
    token.leading_plus = false;
    token.end = p + 1;
}

}  // namespace

void scan_value_token(const char* p, const char* end, ValueToken& token) {
    // Most tokens begin with a digit, which leads to nothing else.
    const unsigned lead = bc::of(*p) & kLeadFlags;
    if (lead == 0) return scan_number(p, end, token);
    const unsigned second = p + 1 < end ? bc::of(p[1]) : 0u;
    const unsigned behind_sign = second & (0u - (lead & bc::kSign));
    const unsigned behind_point = second & (0u - ((lead & bc::kPoint) != 0 ? 1u : 0u));
    if (lead & bc::kQuoteLead) return constant(TokenKind::Quoted, p, token);
    if ((lead | behind_point) & bc::kLogicalLead) return constant(TokenKind::Logical, p, token);
    if ((lead | behind_sign) & bc::kWordLead) return scan_word(p, end, token);
    scan_number(p, end, token);
}

}  // namespace record_io
