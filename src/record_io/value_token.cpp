#include "record_io/value_token.h"

#include <array>
#include <cstring>

namespace record_io {
namespace {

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

inline unsigned char class_of(char c) { return kClasses[static_cast<unsigned char>(c)]; }

inline bool is_digit(char c) { return class_of(c) == kDigit; }

inline bool is_word_letter(char c) { return c == 'I' || c == 'i' || c == 'N' || c == 'n'; }

inline bool is_logical_letter(char c) { return c == 'T' || c == 't' || c == 'F' || c == 'f'; }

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

ValueToken scan_number(const char* begin, const char* end) {
    ValueToken token;
    token.kind = TokenKind::Number;
    token.begin = begin;
    NumberParts& n = token.number;
    const char* p = begin;
    if (p < end && class_of(*p) == kSign) {
        n.negative = *p == '-';
        token.leading_plus = *p == '+';
        ++p;
    }
    n.int_begin = p;
    while (p < end && is_digit(*p)) ++p;
    n.int_end = n.frac_begin = n.frac_end = p;
    if (p < end && *p == '.') {
        n.has_point = true;
        n.frac_begin = ++p;
        while (p < end && is_digit(*p)) ++p;
        n.frac_end = p;
    }
    bool form = n.int_end != n.int_begin || n.frac_end != n.frac_begin;
    n.exp_begin = n.exp_end = p;
    if (form && p < end) {
        bool needs_digit = false;
        const unsigned char c = class_of(*p);
        if (c == kLetter) {
            n.exp_letter = true;
            ++p;
            if (p < end && class_of(*p) == kSign) {
                n.exp_negative = *p++ == '-';
                needs_digit = true;
            }
        } else if (c == kSign) {
            n.exp_sign = true;
            n.exp_negative = *p++ == '-';
            needs_digit = true;
        }
        n.exp_begin = p;
        while (p < end && is_digit(*p)) ++p;
        n.exp_end = p;
        if (needs_digit && n.exp_begin == n.exp_end) form = false;
    }
    if (form && (p == end || class_of(*p) >= kStop)) {
        token.real_form = true;
        end_number(token, p, end);
        return token;
    }
    // Not the real form: find the token's end and tell a syntax error from a bad form.
    while (p < end && class_of(*p) < kStop) ++p;
    token.number = NumberParts{};
    if (breaks_number_syntax(begin, p)) token.kind = TokenKind::Malformed;
    end_number(token, p, end);
    return token;
}

// A word runs up to a blank, comma, slash or closing parenthesis; a NaN word takes a
// parenthesised part directly behind it, closing parenthesis included.
ValueToken scan_word(const char* begin, const char* end) {
    ValueToken token;
    token.kind = TokenKind::Word;
    token.begin = begin;
    token.leading_plus = *begin == '+';
    const char* letters = class_of(*begin) == kSign ? begin + 1 : begin;
    const char* p = letters;
    while (p < end && *p != ' ' && *p != '\t' && *p != ',' && *p != '/' && *p != ')') ++p;
    if (p < end && *p == ')' && (*letters == 'N' || *letters == 'n') &&
        std::memchr(letters, '(', static_cast<std::size_t>(p - letters)) != nullptr) {
        ++p;
    }
    token.end = p;
    if (p < end && !may_follow_value(*p)) token.kind = TokenKind::Malformed;
    return token;
}

// Quoted and logical constants fail as soon as they are recognised; their extent does not matter.
ValueToken constant(TokenKind kind, const char* p) {
    ValueToken token;
    token.kind = kind;
    token.begin = p;
    token.end = p + 1;
    return token;
}

}  // namespace

ValueToken scan_value_token(const char* p, const char* end) {
    const char c = *p;
    const char next = p + 1 < end ? p[1] : '\0';
    if (c == '"' || c == '\'') return constant(TokenKind::Quoted, p);
    if (is_logical_letter(c) || (c == '.' && is_logical_letter(next))) return constant(TokenKind::Logical, p);
    if (is_word_letter(c) || ((c == '+' || c == '-') && is_word_letter(next))) {
        return scan_word(p, end);
    }
    return scan_number(p, end);
}

}  // namespace record_io
