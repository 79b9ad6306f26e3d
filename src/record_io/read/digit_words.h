// Decimal digits read eight bytes at a time from a 64-bit word (the first byte in the lowest
// bits), for the scanners of the free-form reader.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "record_io/powers_of_ten.h"
#include "record_io/read/number_parts.h"

namespace record_io::digit_words {

static_assert(std::endian::native == std::endian::little);

// The eight bytes at p, each digit byte turned into its value 0 to 9.
[[gnu::always_inline]] inline std::uint64_t load_digits(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word ^ 0x3030303030303030u;
}

// Bit 7 of every byte of load_digits' word that was not a digit: its value is above 127, or
// above 9. A byte above 137 carries into the byte behind it, whose mark may then be wrong; the
// readers here look at no mark behind the first byte that is neither a digit nor a point.
[[gnu::always_inline]] inline std::uint64_t others_of(std::uint64_t digits) {
    return (digits | (digits + 0x7676767676767676u)) & 0x8080808080808080u;
}

// The number of digit bytes in front of the first other byte marked in `others` (nonzero).
[[gnu::always_inline]] inline int leading_digits(std::uint64_t others) { return std::countr_zero(others) >> 3; }

// The value of eight digit values (0 to 9, one per byte, the first digit in the lowest byte):
// pairs, then groups of four, then all eight, each step one multiplication.
[[gnu::always_inline]] inline std::uint64_t eight_digits(std::uint64_t v) {
    v = v * 10 + (v >> 8);
    return ((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32)) +
            ((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32))) >> 32;
}

// The value of four digit values in the low 32 bits, as eight_digits: pairs, then both pairs.
[[gnu::always_inline]] inline std::uint64_t four_digits(std::uint32_t v) {
    v = v * 10 + (v >> 8);
    return (v & 0xFF) * 100 + ((v >> 16) & 0xFF);
}

// The value of the first n digit values of the word (n from 1 to 7); up to four of them, the
// common case, on 32 bits with fewer steps.
[[gnu::always_inline]] inline std::uint64_t first_digits(std::uint64_t digits, int n) {
    if (n <= 4) return four_digits(static_cast<std::uint32_t>(digits) << (32 - 8 * n));
    return eight_digits(digits << (64 - 8 * n));
}


// The word with its byte `at` (0 to 7) taken out: the bytes behind it move down one place, over
// it, and the top byte becomes zero.
[[gnu::always_inline]] inline std::uint64_t without_byte(std::uint64_t word, int at) {
    const std::uint64_t in_front = (std::uint64_t{1} << (8 * at)) - 1;
    return (word & in_front) | ((word >> 8) & ~in_front);
}

// The first 19 digits of a mantissa at p whose point stands `point` bytes behind p (1 to 7) and
// whose digits go on past the 19th: three words, the point's byte taken out of the first.
[[gnu::always_inline]] inline std::uint64_t nineteen_digits_around_point(const char* p, int point) {
    const std::uint64_t seven = first_digits(without_byte(load_digits(p), point), 7);
    const std::uint64_t fifteen = seven * 100000000 + eight_digits(load_digits(p + 8));
    return fifteen * 10000 + four_digits(static_cast<std::uint32_t>(load_digits(p + 16)));
}

// Reads the run of decimal digits at p into `value` (value times ten per digit plus the digit,
// wrapping for long runs), eight bytes at a time while eight bytes of the record are left.
// With `padded`, the caller guarantees that a byte other than a digit ends the run before
// `end` and that eight bytes are readable behind every digit: no bound is checked.
template <bool padded = false>
[[gnu::always_inline]] inline const char* read_digits(const char* p, const char* end, std::uint64_t& value) {
    while (padded || end - p >= 8) {
        const std::uint64_t digits = load_digits(p);
        const std::uint64_t others = others_of(digits);
        if (others == 0) {
            value = value * 100000000 + eight_digits(digits);
            p += 8;
            continue;
        }
        const int n = leading_digits(others);
        if (n != 0) value = value * kPowersOfTen[n] + first_digits(digits, n);
        return p + n;
    }
    while (p < end && static_cast<unsigned char>(*p - '0') <= 9) value = value * 10 + static_cast<unsigned>(*p++ - '0');
    return p;
}

// Reads the n digits at p (n >= 0, all of them digits) into `value`, eight at a time; the
// caller keeps eight bytes readable behind them.
[[gnu::always_inline]] inline void read_n_digits(const char* p, std::ptrdiff_t n, std::uint64_t& value) {
    for (; n >= 8; n -= 8, p += 8) value = value * 100000000 + eight_digits(load_digits(p));
    if (n != 0) value = value * kPowersOfTen[n] + first_digits(load_digits(p), static_cast<int>(n));
}

// Whether any of the digits [p, end) is not a zero, eight at a time; the caller keeps eight
// bytes readable behind each of them.
[[gnu::always_inline]] inline bool any_nonzero_digit(const char* p, const char* end) {
    for (; end - p >= 8; p += 8) {
        if (load_digits(p) != 0) return true;
    }
    if (p == end) return false;
    return (load_digits(p) & ((std::uint64_t{1} << (8 * (end - p))) - 1)) != 0;
}

// The common mantissa, whose digits in front of the point and the point itself lie in its
// first eight bytes, read from one word: the point's byte is taken out and the digits on
// both sides are read as one run (the digits behind the word by read_digits). False, with
// nothing moved, for a mantissa of eight digits or more in front of any point, or when fewer
// than eight bytes of the record are left.
// With `padded`, the caller guarantees the eight bytes.
template <bool padded>
[[gnu::always_inline]] inline bool mantissa_in_word(const char*& p, const char* end, std::uint64_t& value, const char*& point,
                             std::int64_t& frac_digits) {
    if (!padded && end - p < 8) return false;
    const std::uint64_t digits = load_digits(p);
    const std::uint64_t others = others_of(digits);
    if (others == 0) return false;
    const int lead = leading_digits(others);
    if (p[lead] != '.') {
        // A single digit's byte is its value.
        if (lead != 0) value = lead == 1 ? (digits & 0xFF) : first_digits(digits, lead);
        p += lead;
        return true;
    }
    const std::uint64_t behind = others & (others - 1);  // the point's mark cleared
    const int stop = behind == 0 ? 8 : std::countr_zero(behind) >> 3;
    const std::uint64_t joined = without_byte(digits, lead);
    const int count = stop - 1;
    if (count != 0) value = first_digits(joined, count);
    point = p + lead;
    p += stop;
    if (stop == 8) p = read_digits<padded>(p, end, value);
    frac_digits = p - (point + 1);
    return true;
}

// A mantissa as scanned: its digits with at most one point.
struct Mantissa {
    const char* end;
    const char* point;         // null: none
    std::uint64_t value;       // the digits as one integer, the point left out; wraps beyond 19 digits
    std::int64_t frac_digits;  // the digits behind the point
};

// The mantissa at p (behind any sign), read up to `end`; `padded`: at least eight bytes
// readable at p whatever `end` says.
template <bool padded = false>
[[gnu::always_inline]] inline Mantissa scan_mantissa(const char* p, const char* end) {
    Mantissa m{nullptr, nullptr, 0, 0};
    if (!mantissa_in_word<padded>(p, end, m.value, m.point, m.frac_digits)) {
        p = read_digits<padded>(p, end, m.value);
        if (p < end && *p == '.') {
            m.point = p++;
            const char* frac = p;
            p = read_digits<padded>(p, end, m.value);
            m.frac_digits = p - frac;
        }
    }
    m.end = p;
    return m;
}

// Sets n's mantissa fields from the mantissa that begins at `begin`.
inline void set_mantissa(NumberParts& n, const char* begin, const Mantissa& m) {
    n.mantissa_begin = begin;
    n.point = m.point;
    n.mantissa_end = m.end;
    n.digits_value = m.value;
    n.digit_count = static_cast<std::size_t>(m.end - begin) - (m.point != nullptr ? 1 : 0);
}

}  // namespace record_io::digit_words
