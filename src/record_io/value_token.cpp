#include "record_io/value_token.h"

#include <array>
#include <bit>
#include <cstdint>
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

// The value of eight digit values (0 to 9, one per byte, the first digit in the lowest byte):
// pairs, then groups of four, then all eight, each step one multiplication.
inline std::uint64_t eight_digits(std::uint64_t v) {
    v = v * 10 + (v >> 8);
    return ((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32)) +
            ((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32))) >> 32;
}

constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Reads the run of decimal digits at p into `value` (value times ten per digit plus the digit,
// wrapping for long runs), eight bytes at a time while eight bytes of the record are left.
[[gnu::always_inline]] inline const char* read_digits(const char* p, const char* end, std::uint64_t& value) {
    static_assert(std::endian::native == std::endian::little);
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const std::uint64_t digits = word ^ 0x3030303030303030u;  // a digit byte becomes 0 to 9
        // Bit 7 of every byte that is not a digit: its value is above 127, or above 9.
        const std::uint64_t others =
            (digits | ((digits & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u)) & 0x8080808080808080u;
        if (others == 0) {
            value = value * 100000000 + eight_digits(digits);
            p += 8;
            continue;
        }
        const int n = std::countr_zero(others) >> 3;
        if (n != 0) value = value * kPowersOfTen[n] + eight_digits(digits << (64 - 8 * n));
        return p + n;
    }
    while (p < end && is_digit(*p)) value = value * 10 + static_cast<unsigned>(*p++ - '0');
    return p;
}

// The common mantissa, whose digits in front of the point and the point itself lie in its
// first eight bytes, read from one word: the point's byte is taken out and the digits on
// both sides are read as one run (the digits behind the word by read_digits). False, with
// nothing moved, for a mantissa of eight digits or more in front of any point, or when fewer
// than eight bytes of the record are left.
inline bool mantissa_in_word(const char*& p, const char* end, std::uint64_t& value, const char*& point,
                             std::int64_t& frac_digits) {
    if (end - p < 8) return false;
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t digits = word ^ 0x3030303030303030u;
    const std::uint64_t others =
        (digits | ((digits & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u)) & 0x8080808080808080u;
    if (others == 0) return false;
    const int lead = std::countr_zero(others) >> 3;  // the digits in front of the first other byte
    if (p[lead] != '.') {
        if (lead != 0) value = eight_digits(digits << (64 - 8 * lead));
        p += lead;
        return true;
    }
    const std::uint64_t behind = others & (others - 1);  // the point's mark cleared
    const int stop = behind == 0 ? 8 : std::countr_zero(behind) >> 3;
    // The bytes behind the point move down one place, over it.
    const std::uint64_t in_front = lead == 0 ? 0 : digits & (~std::uint64_t{0} >> (64 - 8 * lead));
    const std::uint64_t joined = in_front | ((digits >> 8) & ~(lead == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * lead)));
    const int count = stop - 1;
    if (count != 0) value = eight_digits(joined << (64 - 8 * count));
    point = p + lead;
    p += stop;
    if (stop == 8) p = read_digits(p, end, value);
    frac_digits = p - (point + 1);
    return true;
}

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
    n.mantissa_begin = p;
    n.point = nullptr;
    std::uint64_t digits = 0;  // wraps for long mantissas; only used when digit_count <= 19
    std::int64_t frac_digits = 0;
    if (!mantissa_in_word(p, end, digits, n.point, frac_digits)) {
        p = read_digits(p, end, digits);
        if (p < end && *p == '.') {
            n.point = p++;
            const char* frac = p;
            p = read_digits(p, end, digits);
            frac_digits = p - frac;
        }
    }
    n.mantissa_end = p;
    n.digits_value = digits;
    n.digit_count = static_cast<std::size_t>(p - n.mantissa_begin) - (n.point != nullptr ? 1 : 0);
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
