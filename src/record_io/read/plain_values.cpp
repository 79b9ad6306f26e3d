#include "record_io/read/plain_values.h"

#include <cstdint>
#include <cstring>

#include "record_io/exact_tens.h"
#include "record_io/read/byte_classes.h"
#include "record_io/read/decimal_scaling.h"
#include "record_io/read/digit_words.h"
#include "record_io/read/value_conversion.h"

namespace record_io {
namespace {

using namespace digit_words;

// Longer records go to the general reader: export lines are far shorter.
constexpr std::size_t kMaxRecord = 256;
// Bytes readable behind the record: every number and every word read stops inside them.
constexpr std::size_t kPadding = kPlainValuesPadding;
// Exponents of more digits go to the general reader, which saturates them.
constexpr std::ptrdiff_t kMaxExponentDigits = 4;

namespace bc = byte_classes;

inline bool is_blank(char c) { return bc::is(c, bc::kBlank); }
inline bool is_digit(char c) { return bc::is(c, bc::kDigit); }
inline bool is_exponent_letter(char c) { return bc::is(c, bc::kExponentLetter); }

// A leading sign: its flags' bit 0 steps over it, and kMinus makes the number negative.
inline unsigned sign_of(char c) { return bc::of(c) & (bc::kSign | bc::kMinus); }

// A plain number: sign, mantissa and exponent.
struct PlainNumber {
    const char* begin;  // the first mantissa byte
    Mantissa mantissa;
    std::int64_t digit_count;
    std::int64_t exponent;  // the written exponent less the digits behind the point
    bool negative;
};

// The bytes a token ends at: blanks, and with `line_end` the '\n' behind a record that holds none.
template <bool line_end>
inline bool ends_token(const char* p) {
    return bc::is(*p, line_end ? bc::kBlank | bc::kLineFeed : bc::kBlank);
}

// Scans the plain number at `at` (a byte of the record that is not a blank) into `n`, as the
// token scanner would, and moves to the byte that ends it; false when the token is anything
// else. `limit` is the end of the padding, which keeps eight bytes readable
// behind every byte of the record.
template <bool line_end>
[[gnu::always_inline]] inline bool scan_plain(const char*& at, const char* limit, PlainNumber& n) {
    const char* p = at;
    const unsigned sign = sign_of(*p);
    n.negative = sign > 1;
    p += sign & 1;
    n.begin = p;
    n.mantissa = scan_mantissa<true>(p, limit);
    p = n.mantissa.end;
    n.digit_count = (p - n.begin) - (n.mantissa.point != nullptr ? 1 : 0);
    if (n.digit_count == 0) return false;
    std::int64_t written = 0;
    if (!ends_token<line_end>(p)) {
        if (!is_exponent_letter(*p)) return false;  // a comma, slash, asterisk, sign exponent or stray byte
        ++p;
        // Most exponents are a sign and two digits: all three tested from one 32-bit word.
        std::uint32_t word;
        std::memcpy(&word, p, sizeof word);
        const std::uint32_t pair = ((word >> 8) & 0xFFFF) ^ 0x3030;
        const bool signed_exponent = (((word & 0xFF) - '+') & ~2u) == 0;  // '+' or '-'
        if (signed_exponent && ((pair | (pair + 0x7676)) & 0x8080) == 0 && ends_token<line_end>(p + 3)) {
            const auto two = static_cast<std::int64_t>((pair & 0xFF) * 10 + (pair >> 8));
            n.exponent = ((word & 0xFF) == '-' ? -two : two) - n.mantissa.frac_digits;
            at = p + 3;
            return true;
        }
        const bool negative = *p == '-';
        p += negative | (*p == '+');
        const char* const first = p;
        if (is_digit(p[0]) && is_digit(p[1])) {  // most exponents have two digits
            written = (p[0] - '0') * 10 + (p[1] - '0');
            p += 2;
        }
        while (is_digit(*p) && p - first < kMaxExponentDigits) written = written * 10 + (*p++ - '0');
        if (p == first || !ends_token<line_end>(p)) return false;  // no digits, more than it takes, or a stray byte
        if (negative) written = -written;
    }
    n.exponent = written - n.mantissa.frac_digits;
    at = p;
    return true;
}

// Scans the integer at `at` (sign and digits, a byte of the record that is not a blank) into
// `value` and moves to the byte that ends it; false for any other token or a value beyond 32
// bits (the general reader truncates reals and reports the rest). `limit` as for scan_plain.
template <bool line_end>
[[gnu::always_inline]] inline bool scan_plain_integer(const char*& at, const char* limit, std::int32_t& value) {
    const char* p = at;
    const unsigned sign = sign_of(*p);
    const bool negative = sign > 1;
    p += sign & 1;
    const char* const begin = p;
    const std::uint64_t digits = load_digits(p);
    const std::uint64_t others = others_of(digits);
    std::uint64_t magnitude;
    if (others != 0) {
        const int count = leading_digits(others);
        if (count == 0) return false;
        // Most integers of an export line have one digit: its byte is its value.
        magnitude = count == 1 ? (digits & 0xFF) : first_digits(digits, count);
        p += count;
    } else {
        magnitude = eight_digits(digits);
        p = read_digits<true>(p + 8, limit, magnitude);
        if (p - begin > 19) return false;  // the value wrapped
    }
    if (!ends_token<line_end>(p) || magnitude > (negative ? 2147483648u : 2147483647u)) return false;
    const auto signed_magnitude = static_cast<std::int64_t>(magnitude);
    value = static_cast<std::int32_t>(negative ? -signed_magnitude : signed_magnitude);
    at = p;
    return true;
}

struct Converted {
    double magnitude;
    bool ok;
};

// The magnitude of the plain real that neither one operation on exact doubles nor the
// integer scaling of its first 19 significant digits takes (its sign is set afterwards: every
// path rounds both signs alike): trailing zeros dropped from up to 19 digits, or the full
// conversion. Out of the loop, which stays short; the arguments come in registers.
[[gnu::noinline]] Converted convert_rest(const char* begin, const char* point, const char* mantissa_end,
                                         const char* token_end, std::uint64_t digits, std::int64_t exponent) {
    Converted c{0.0, false};
    const auto digit_count = static_cast<std::size_t>(mantissa_end - begin) - (point != nullptr ? 1 : 0);
    if (digit_count <= 19 && exact_real64(digits, exponent, false, c.magnitude)) {
        c.ok = true;
        return c;
    }
    NumberParts n;
    n.negative = false;
    n.exp_letter = false;  // only integer items tell the forms apart
    n.exp_sign = false;
    n.mantissa_begin = begin;
    n.point = point;
    n.mantissa_end = mantissa_end;
    n.digits_value = digits;
    n.digit_count = digit_count;
    n.exponent = exponent;
    c.ok = number_to_real64(n, token_end, c.magnitude);
    return c;
}

// Reads the integer item at p (behind the blanks in front of it) into `variable`.
template <bool line_end>
[[gnu::always_inline]] inline bool read_integer_item(const char*& p, const char* end, const char* limit, std::int32_t& variable) {
    // Behind a value p stands at a blank; values are mostly one blank apart.
    while (is_blank(*p)) ++p;
    if (p >= end) return false;  // the values go on in the next record
    std::int32_t value;
    if (!scan_plain_integer<line_end>(p, limit, value)) return false;
    ++p;
    variable = value;
    return true;
}

// Reads the real item at p (behind the blanks in front of it) into `variable`.
template <bool line_end>
[[gnu::always_inline]] inline bool read_real_item(const char*& p, const char* end, const char* limit, double& variable) {
    while (is_blank(*p)) ++p;
    if (p >= end) return false;
    PlainNumber n;
    if (!scan_plain<line_end>(p, limit, n)) return false;
    const char* const token_end = p++;
    double value;
    if (n.digit_count > 19 || !exact_tens::one_operation(n.mantissa.value, n.exponent, n.negative, value)) {
        // Mantissas beyond 2^53 of up to 19 digits, and longer ones by their first 19
        // significant digits: the integer scaling, called straight from here.
        double magnitude;
        if (n.digit_count <= 19 ? exact_tens::exact_mantissa_operation(n.mantissa.value, n.exponent, false, magnitude) ||
                                      scale_exactly(n.mantissa.value, n.exponent, magnitude)
                                : long_mantissa_real64(n.begin, n.mantissa.point, n.mantissa.end, n.exponent, magnitude)) {
            variable = exact_tens::with_sign(magnitude, n.negative);
            return true;
        }
        const Converted c = convert_rest(n.begin, n.mantissa.point, n.mantissa.end, token_end, n.mantissa.value, n.exponent);
        if (!c.ok) return false;
        value = exact_tens::with_sign(c.magnitude, n.negative);
    }
    variable = value;
    return true;
}

// Reads the items from the record [p, end), with kPadding bytes readable behind it. The byte
// at `end` is a blank (a copy of the record) or, with `line_end`, the '\n' that ends a record
// holding none: every token stops there, and a run of blanks there or inside the padding.
template <bool line_end>
bool read_padded(const char* p, const char* const end, std::span<const InputItem> items) {
    const char* const limit = end + kPadding;
    for (const InputItem& item : items) {
        const bool read = item.kind == ItemKind::Int32
                              ? read_integer_item<line_end>(p, end, limit, *static_cast<std::int32_t*>(item.variable))
                              : read_real_item<line_end>(p, end, limit, *static_cast<double*>(item.variable));
        if (!read) return false;
    }
    return true;
}

// read_padded for `Ints` integers then `Reals` reals, known when compiled: no item's kind is
// looked at.
template <bool line_end, std::size_t Ints, std::size_t Reals>
bool read_padded_line(const char* p, const char* const end, std::int32_t* integers, double* reals) {
    const char* const limit = end + kPadding;
#pragma GCC unroll 8
    for (std::size_t i = 0; i < Ints; ++i) {
        if (!read_integer_item<line_end>(p, end, limit, integers[i])) return false;
    }
#pragma GCC unroll 8
    for (std::size_t i = 0; i < Reals; ++i) {
        if (!read_real_item<line_end>(p, end, limit, reals[i])) return false;
    }
    return true;
}

// The padded read of a line of another shape, through its items: out of the common path, whose
// frame stays small.
template <bool line_end>
[[gnu::noinline]] bool read_padded_items(const char* p, const char* end, const PlainLine& line) {
    InputItem items[16];
    if (line.integer_count + line.real_count > std::size(items)) return false;
    std::size_t count = 0;
    for (std::size_t i = 0; i < line.integer_count; ++i) items[count++] = InputItem::of(line.integers[i]);
    for (std::size_t i = 0; i < line.real_count; ++i) items[count++] = InputItem::of(line.reals[i]);
    return read_padded<line_end>(p, end, std::span<const InputItem>(items, count));
}

// The padded read of a line of the given shape: the shapes of the export's lines compiled for
// themselves, any other through its items.
template <bool line_end>
bool read_padded_shape(const char* p, const char* end, const PlainLine& line) {
    if (line.integer_count == 2 && line.real_count == 5) return read_padded_line<line_end, 2, 5>(p, end, line.integers, line.reals);
    if (line.integer_count == 3 && line.real_count == 4) return read_padded_line<line_end, 3, 4>(p, end, line.integers, line.reals);
    return read_padded_items<line_end>(p, end, line);
}

// Calls read(begin, end) on a copy of `record` with blanks behind it for the padding.
template <typename Read>
bool read_copy(std::string_view record, Read read) {
    if (record.size() > kMaxRecord) return false;
    char text[kMaxRecord + kPadding + 1];
    std::memcpy(text, record.data(), record.size());
    std::memset(text + record.size(), ' ', kPadding);
    text[record.size() + kPadding] = '\0';  // stops the blanks' loop
    return read(text, text + record.size());
}

}  // namespace

bool read_plain_values(std::string_view record, std::span<const InputItem> items) {
    return read_copy(record, [&](const char* begin, const char* end) { return read_padded<false>(begin, end, items); });
}

bool read_plain_values_in_place(std::string_view record, std::span<const InputItem> items) {
    if (record.size() > kMaxRecord || record.data()[record.size()] != '\n') return read_plain_values(record, items);
    return read_padded<true>(record.data(), record.data() + record.size(), items);
}

bool read_plain_line(std::string_view record, const PlainLine& line) {
    return read_copy(record, [&](const char* begin, const char* end) { return read_padded_shape<false>(begin, end, line); });
}

bool read_plain_line_in_place(std::string_view record, const PlainLine& line) {
    if (record.size() > kMaxRecord || record.data()[record.size()] != '\n') return read_plain_line(record, line);
    return read_padded_shape<true>(record.data(), record.data() + record.size(), line);
}

}  // namespace record_io
