#include "record_io/write/field_render.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

#include "record_io/write/digit_pairs.h"
#include "record_io/write/exponent_digits.h"
#include "record_io/write/exponent_field.h"

namespace record_io {
namespace {

void fill(char* out, std::uint64_t count, char c) { fill_columns(out, count, c); }

// Writes the digits of `magnitude` (none for 0) in front of `end`; returns the first.
char* put_digits(std::uint32_t magnitude, char* end) {
    char* p = end;
    for (; magnitude >= 100; magnitude /= 100) {
        p -= 2;
        std::memcpy(p, &kDigitPairs[static_cast<std::size_t>(magnitude % 100) * 2], 2);
    }
    if (magnitude >= 10) {
        p -= 2;
        std::memcpy(p, &kDigitPairs[static_cast<std::size_t>(magnitude) * 2], 2);
    } else if (magnitude != 0) {
        *--p = static_cast<char>('0' + magnitude);
    }
    return p;
}

std::uint32_t magnitude_of(std::int32_t value) {
    return value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
}

// Integer fields up to this width are built in scratch; longer ones, or those whose minimum
// digits do not fit, in place.
constexpr std::uint32_t kShortInteger = 16;

[[gnu::noinline]] void render_long_integer(std::int32_t value, std::uint32_t width, std::uint32_t m, char* out) {
    const bool negative = value < 0;
    char scratch[kShortInteger];  // more than the ten digits of any magnitude
    char* const end = scratch + kShortInteger;
    const char* const digits = put_digits(magnitude_of(value), end);
    const std::uint64_t digit_count = static_cast<std::uint64_t>(end - digits);
    const std::uint64_t digit_columns = std::max<std::uint64_t>(digit_count, m);
    const std::uint64_t needed = digit_columns + (negative ? 1 : 0);
    if (needed > width) return fill(out, width, '*');
    // The blanks, the sign, the zeros up to m digits, the digits.
    fill(out, width - needed, ' ');
    if (negative) out[width - needed] = '-';
    fill(out + (width - digit_columns), digit_columns - digit_count, '0');
    copy_columns(out + (width - digit_count), digits, digit_count);
}

// Zeros in front of the digits at `p` up to m digits in front of `end`, and the sign; the
// first byte written. Out of line: a field rarely needs zeros.
[[gnu::noinline]] char* put_zeros_and_sign(char* p, char* end, std::uint32_t m, bool negative) {
    if (char* const first = end - m; p > first) {
        fill_columns(first, static_cast<std::size_t>(p - first), '0');
        p = first;
    }
    if (negative) *--p = '-';
    return p;
}

[[gnu::noinline]] void put_asterisks(char* out, std::uint32_t width) { fill_columns(out, width, '*'); }

// An integer field of `width` columns, up to kShortInteger, with m <= width: built
// right-justified in scratch, whose last `width` bytes are blanks first, and copied.
template <std::uint32_t width>
void render_short_integer(std::int32_t value, std::uint32_t, std::uint32_t m, char* out) {
    // The most common fields, 0 to 99 with one minimum digit: blanks and one pair.
    if constexpr (width >= 2) {
        if (static_cast<std::uint32_t>(value) < 100 && m == 1) {
            std::memset(out, ' ', width - 2);
            std::memcpy(out + (width - 2), &kSmallFields[static_cast<std::size_t>(value) * 2], 2);
            return;
        }
    }
    // Room in front of the field for the ten digits of any magnitude and for a sign in
    // front of m digits, so that a field that does not fit is still built in scratch.
    char scratch[kShortInteger + 8];
    char* const end = scratch + sizeof scratch;
    std::memset(end - width, ' ', width);
    char* p = put_digits(magnitude_of(value), end);
    // Zero has no digits of its own: only the minimum digit count gives it a "0".
    if (p > end - m || value < 0) p = put_zeros_and_sign(p, end, m, value < 0);
    if (p < end - width) return put_asterisks(out, width);
    std::memcpy(out, end - width, width);
}

// The short integer renderers by width.
constexpr auto kShortIntegers = []<std::size_t... widths>(std::index_sequence<widths...>) {
    return std::array{&render_short_integer<static_cast<std::uint32_t>(widths)>...};
}(std::make_index_sequence<kShortInteger + 1>());

// A character field of `width` columns, up to kShortCharacter: a text at least as long as
// the field by one copy of a known size.
constexpr std::uint32_t kShortCharacter = 16;

template <std::uint32_t width>
void render_short_character(std::string_view text, std::uint32_t, char* out) {
    if (text.size() >= width) {
        std::memcpy(out, text.data(), width);
        return;
    }
    render_character(text, width, out);
}

constexpr auto kShortCharacters = []<std::size_t... widths>(std::index_sequence<widths...>) {
    return std::array{&render_short_character<static_cast<std::uint32_t>(widths)>...};
}(std::make_index_sequence<kShortCharacter + 1>());

// `text` right-justified in `width` columns, or asterisks when it is longer.
void right_justify(std::string_view text, std::uint32_t width, char* out) {
    if (text.size() > width) return fill(out, width, '*');
    fill(out, width - text.size(), ' ');
    copy_columns(out + (width - text.size()), text.data(), text.size());
}

// The exponent part for k: "E+05", "E-99", "+100", "-323".
void write_exponent_part(int k, char* out) {
    if (k >= -kTwoDigitExponents && k <= kTwoDigitExponents) {
        std::memcpy(out, kShortExponentParts[static_cast<std::size_t>(k + kTwoDigitExponents)].data(), 4);
        return;
    }
    const unsigned magnitude = static_cast<unsigned>(k < 0 ? -k : k);
    out[0] = k < 0 ? '-' : '+';
    out[1] = static_cast<char>('0' + magnitude / 100);
    out[2] = static_cast<char>('0' + magnitude / 10 % 10);
    out[3] = static_cast<char>('0' + magnitude % 10);
}

void render_special(bool nan, bool negative, std::uint32_t width, char* out) {
    using namespace std::string_view_literals;
    if (nan) return right_justify("NaN"sv, width, out);
    const std::string_view full = negative ? "-Infinity"sv : "Infinity"sv;
    const std::string_view short_form = negative ? "-Inf"sv : "Inf"sv;
    right_justify(full.size() <= width ? full : short_form, width, out);
}

// The 64-bit value of a 32-bit one, built from the bits: under the run's flush mode a
// conversion instruction would read a subnormal float as zero.
double widen(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::uint64_t sign = static_cast<std::uint64_t>(bits >> 31) << 63;
    const std::uint32_t exponent = (bits >> 23) & 0xff;
    std::uint64_t mantissa = bits & 0x7fffff;
    std::uint64_t wide_exponent;
    if (exponent == 0xff) {
        wide_exponent = 0x7ff;  // infinity, or NaN with its payload
    } else if (exponent != 0) {
        wide_exponent = std::uint64_t{exponent} + (1023 - 127);
    } else if (mantissa == 0) {
        wide_exponent = 0;
    } else {
        // Subnormal: value = mantissa × 2^-149, normal in 64 bits.
        const int top = std::bit_width(mantissa) - 1;  // 0..22
        wide_exponent = static_cast<std::uint64_t>(top - 149 + 1023);
        mantissa = (mantissa << (23 - top)) & 0x7fffff;
    }
    return std::bit_cast<double>(sign | (wide_exponent << 52) | (mantissa << 29));
}

}  // namespace

// Out of line: the fast paths stay small, and the library sees no bound guessed from them.
[[gnu::noinline]] void fill_long(char* out, std::size_t count, char c) { std::memset(out, c, count); }
[[gnu::noinline]] void copy_long(char* out, const char* text, std::size_t count) { std::memcpy(out, text, count); }

void render_character(std::string_view text, std::uint32_t width, char* out) {
    if (width <= text.size()) return copy_columns(out, text.data(), width);
    fill(out, width - text.size(), ' ');
    copy_columns(out + (width - text.size()), text.data(), text.size());
}

void render_integer(std::int32_t value, std::uint32_t width, std::uint32_t m, char* out) {
    integer_renderer(width, m)(value, width, m, out);
}

IntegerRenderer integer_renderer(std::uint32_t width, std::uint32_t m) {
    if (width > kShortInteger || m > width) return render_long_integer;
    return kShortIntegers[width];
}

CharacterRenderer character_renderer(std::uint32_t width) {
    if (width > kShortCharacter) return render_character;
    return kShortCharacters[width];
}

void render_exponent(double value, std::uint32_t width, std::uint32_t d, char* out) {
    // Classified by the bits: under the run's flush mode a comparison sees a subnormal as zero.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const bool negative_bit = (bits >> 63) != 0;
    const std::uint64_t exponent = (bits >> 52) & 0x7ff;
    const std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (exponent == 0x7ff) return render_special(mantissa != 0, negative_bit, width, out);

    const bool zero = exponent == 0 && mantissa == 0;
    const bool negative = negative_bit && !zero;  // -0.0 reads like 0.0
    const std::uint64_t body = std::uint64_t{d} + 5;  // ".", d digits, 4 exponent characters
    if (body + (negative ? 1 : 0) > width) return fill(out, width, '*');

    char* point = out + (width - body);
    int k = 0;
    if (zero) {
        // Zero is a common value: its few digits without a call.
        if (d <= 16) {
            for (std::uint32_t i = 1; i <= d; ++i) point[i] = '0';
        } else {
            fill(point + 1, d, '0');
        }
    } else {
        k = exponent_digits(std::bit_cast<double>(bits & ~(std::uint64_t{1} << 63)), d, point + 1);
    }
    *point = '.';
    write_exponent_part(k, point + 1 + d);

    // Left of the point: a lone free column goes to the minus sign; otherwise "0" first.
    const std::uint64_t left = width - body;
    if (left == 1 && negative) {
        out[0] = '-';
        return;
    }
    if (left == 0) return;
    point[-1] = '0';
    if (negative) point[-2] = '-';
    fill(out, left - 1 - (negative ? 1 : 0), ' ');
}

void render_exponent(float value, std::uint32_t width, std::uint32_t d, char* out) {
    render_exponent(widen(value), width, d, out);
}

[[gnu::noinline]] void render_exponent_10_4_rare(double value, char* out) { render_exponent(value, 10, 4, out); }
[[gnu::noinline]] void render_exponent_10_4_rare(float value, char* out) { render_exponent(value, 10, 4, out); }

void render_exponent_10_4(double value, char* out) { put_exponent_10_4(value, out); }
void render_exponent_10_4(float value, char* out) { put_exponent_10_4(value, out); }

}  // namespace record_io
