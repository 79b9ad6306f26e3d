#include "record_io/read/value_token.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "record_io/read/digit_words.h"

namespace record_io {
namespace {

using namespace digit_words;

// Byte classes inside a number token. The classes from kStop upwards end the token.
enum : unsigned char { kDigit, kSign, kPoint, kLetter, kOther, kStop, kParen, kStar };

constexpr std::array<unsigned char, 256> make_classes() {
    std::array<unsigned char, 256> table{};
    for (auto& c : table) c = kOther;
    for (int c = '0'; c <= '9'; ++c) table[c] = kDigit;
    table['+'] = table['-'] = kSign;
    table['.'] = kPoint;
    for (char c : {'D', 'd', 'E', 'e', 'Q', 'q'}) table[static_cast<unsigned char>(c)] = kLetter;
    for (char c : {' ', '\t', ',', '/'}) table[static_cast<unsigned char>(c)] = kStop;
    table[')'] = kParen;
    table['*'] = kStar;
    return table;
}

constexpr std::array<unsigned char, 256> kClasses = make_classes();

// An exponent beyond this is far outside the range of any double; saturating keeps the
// arithmetic on it from overflowing whatever the token's length.
constexpr std::int64_t kExponentCap = 1'000'000'000'000;

inline unsigned char class_of(char c) { return kClasses[static_cast<unsigned char>(c)]; }

inline bool is_digit(char c) { return class_of(c) == kDigit; }

// What the first two bytes of a token say about its kind: quotes begin quoted constants,
// T and F logical ones (also behind a point), I and N words (also behind a sign).
constexpr int kSignShift = 3;
constexpr int kPointShift = 4;
enum : unsigned {
    kQuoteLead = 1u << 0,
    kLogicalLead = 1u << 1,
    kWordLead = 1u << 2,
    kSignLead = 1u << kSignShift,
    kPointLead = 1u << kPointShift,
};

constexpr std::array<unsigned char, 256> make_leads() {
    std::array<unsigned char, 256> table{};
    for (char c : {'"', '\''}) table[static_cast<unsigned char>(c)] = kQuoteLead;
    for (char c : {'T', 't', 'F', 'f'}) table[static_cast<unsigned char>(c)] = kLogicalLead;
    for (char c : {'I', 'i', 'N', 'n'}) table[static_cast<unsigned char>(c)] = kWordLead;
    table['+'] = table['-'] = kSignLead;
    table['.'] = kPointLead;
    return table;
}

constexpr std::array<unsigned char, 256> kLeads = make_leads();

// The bytes that may stand directly behind a value: a blank, a comma or a slash.
inline bool may_follow_value(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == '/';
}

// The syntax rules of a number token that did not match the real form: true when the token
// is malformed, false when it scans and only its form is wrong ("1E3.5").
bool breaks_number_syntax(const char* begin, const char* end) {
    bool point = false;
    bool letter = false;
    bool digit = false;
    bool after_sign = false;
    for (const char* p = begin; p < end; ++p) {
        switch (class_of(*p)) {
        case kDigit:
            digit = true;
            break;
        case kSign:
            if (after_sign) return true;
            after_sign = true;
            continue;
        case kPoint:
            if (point) return true;
            point = true;
            break;
        case kLetter:
            if (letter || !digit) return true;
            letter = true;
            break;
        default:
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
    const unsigned char behind = p < end ? class_of(*p) : static_cast<unsigned char>(kStop);
    unsigned char after = behind;  // the class of the byte behind the number; kStop at the end
    if (form && (behind == kLetter || behind == kSign)) {
        bool needs_digit = false;
        const unsigned char c = behind;
        if (c == kLetter) {
            n.exp_letter = true;
            ++p;
            if (p < end && class_of(*p) == kSign) {
                exp_negative = *p++ == '-';
                needs_digit = true;
            }
        } else if (c == kSign) {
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
        after = p < end ? class_of(*p) : static_cast<unsigned char>(kStop);
    }
    n.exponent = (exp_negative ? -written : written) - frac_digits;
    if (form && after >= kStop) {
        token.real_form = true;
        end_number(token, p, end);
        return;
    }
    // Not the real form: find the token's end and tell a syntax error from a bad form.
    token.real_form = false;
    while (p < end && class_of(*p) < kStop) ++p;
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
    const char* letters = class_of(*begin) == kSign ? begin + 1 : begin;
    const char* p = letters;
    while (p < end && *p != ' ' && *p != '\t' && *p != ',' && *p != '/' && *p != ')') ++p;
    if (p < end && *p == ')' && (*letters == 'N' || *letters == 'n') &&
        std::memchr(letters, '(', static_cast<std::size_t>(p - letters)) != nullptr) {
        ++p;
    }
    token.end = p;
    if (p < end && !may_follow_value(*p)) token.kind = TokenKind::Malformed;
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
    const unsigned lead = kLeads[static_cast<unsigned char>(*p)];
    if (lead == 0) return scan_number(p, end, token);
    const unsigned second = p + 1 < end ? kLeads[static_cast<unsigned char>(p[1])] : 0u;
    const unsigned behind_sign = second & (0u - ((lead >> kSignShift) & 1u));
    const unsigned behind_point = second & (0u - ((lead >> kPointShift) & 1u));
    if (lead & kQuoteLead) return constant(TokenKind::Quoted, p, token);
    if ((lead | behind_point) & kLogicalLead) return constant(TokenKind::Logical, p, token);
    if ((lead | behind_sign) & kWordLead) return scan_word(p, end, token);
    scan_number(p, end, token);
}

}  // namespace record_io
