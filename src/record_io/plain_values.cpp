#include "record_io/plain_values.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "record_io/digit_words.h"
#include "record_io/exact_tens.h"
#include "record_io/value_conversion.h"

namespace record_io {
namespace {

using namespace digit_words;

// Longer records go to the general reader: export lines are far shorter.
constexpr std::size_t kMaxRecord = 256;
// Blanks behind the copy of the record: every number and every word read stops inside them.
constexpr std::size_t kPadding = 32;
// Exponents of more digits go to the general reader, which saturates them.
constexpr std::ptrdiff_t kMaxExponentDigits = 4;

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }
constexpr auto kExponentLetters = [] {
    std::array<bool, 256> table{};
    for (char c : {'D', 'd', 'E', 'e', 'Q', 'q'}) table[static_cast<unsigned char>(c)] = true;
    return table;
}();
inline bool is_exponent_letter(char c) { return kExponentLetters[static_cast<unsigned char>(c)]; }

// Scans the plain number at `at` (a byte of the record that is not a blank) into `n`, as the
// token scanner would, and moves behind it; false when the token is anything else. `limit` is
// the end of the padding.
bool scan_plain(const char*& at, const char* limit, NumberParts& n) {
    const char* p = at;
    n.negative = *p == '-';
    p += n.negative | (*p == '+');
    // The padding keeps eight bytes readable behind every byte of the record.
    std::int64_t frac_digits;
    p = scan_mantissa(p, limit, n, frac_digits);
    if (n.digit_count == 0) return false;
    std::int64_t written = 0;
    n.exp_letter = is_exponent_letter(*p);
    n.exp_sign = false;
    if (n.exp_letter) {
        ++p;
        const bool negative = *p == '-';
        p += negative | (*p == '+');
        const char* const first = p;
        while (is_digit(*p) && p - first < kMaxExponentDigits) written = written * 10 + (*p++ - '0');
        if (p == first) return false;  // more digits than it takes stop at the blank test
        if (negative) written = -written;
    }
    if (!is_blank(*p)) return false;  // a comma, slash, asterisk, sign exponent or stray byte
    n.exponent = written - frac_digits;
    at = p;
    return true;
}

}  // namespace

bool read_plain_values(std::string_view record, std::span<const InputItem> items) {
    if (record.size() > kMaxRecord) return false;
    char text[kMaxRecord + kPadding + 1];
    std::memcpy(text, record.data(), record.size());
    std::memset(text + record.size(), ' ', kPadding);
    text[record.size() + kPadding] = '\0';  // stops the blanks' loop
    const char* const end = text + record.size();
    const char* p = text;
    for (const InputItem& item : items) {
        // Behind a value p stands at a blank; values are mostly one blank apart.
        while (is_blank(*p)) ++p;
        if (p >= end) return false;  // the values go on in the next record
        NumberParts n;
        if (!scan_plain(p, end + kPadding, n)) return false;
        ++p;
        if (item.kind == ItemKind::Int32) {
            // Sign and digits; the general reader truncates other forms and fails on too many digits.
            const bool integer_form = !n.has_point() && !n.exp_letter && n.digit_count <= 19;
            if (!integer_form || n.digits_value > (n.negative ? 2147483648u : 2147483647u)) return false;
            const auto magnitude = static_cast<std::int64_t>(n.digits_value);
            *static_cast<std::int32_t*>(item.variable) = static_cast<std::int32_t>(n.negative ? -magnitude : magnitude);
        } else {
            double value;
            const bool exact = n.digit_count <= 19 && exact_tens::one_operation(n.digits_value, n.exponent, n.negative, value);
            if (!exact && !number_to_real64(n, p, value)) return false;
            *static_cast<double*>(item.variable) = value;
        }
    }
    return true;
}

}  // namespace record_io
