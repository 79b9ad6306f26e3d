#include "record_io/value_conversion.h"

#include <bit>
#include <charconv>
#include <cstddef>
#include <limits>
#include <string_view>
#include <system_error>

namespace record_io {
namespace {

// Every power of ten up to 1e22 is exact in a 64-bit double.
constexpr double kExactPowersOfTen[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};
constexpr int kMaxExactPower = 22;
// Up to 15 digits an integer mantissa is exact in a double, so one multiplication or division
// by an exact power of ten is a single correctly rounded operation.
constexpr std::ptrdiff_t kFastDigits = 15;
// Digits behind the 38th significant digit can change the rounding only for values within
// about one part in 1e38 of a midpoint between two doubles; they are reduced to one sticky
// nonzero digit.
constexpr std::ptrdiff_t kKeptDigits = 38;
// An exponent beyond this is far outside the range of any double; saturating keeps the
// arithmetic below from overflowing whatever the token's length.
constexpr std::int64_t kExponentCap = 1'000'000'000'000;
// With the value written as 0.d1d2... times ten to `magnitude`, results with a larger
// magnitude overflow and results with a smaller one round to zero, whatever the digits.
constexpr std::int64_t kOverflowMagnitude = 310;
constexpr std::int64_t kUnderflowMagnitude = -330;

constexpr std::uint64_t kNegativeQuietNan = 0xFFF8000000000000u;
constexpr std::uint64_t kPositiveQuietNan = 0x7FF8000000000000u;

bool is_integer_form(const NumberParts& n) { return !n.has_point && !n.exp_letter; }

// The value of sign and digits, when it fits 32 bits.
bool integer_value(const NumberParts& n, std::int32_t& value) {
    const char* p = n.int_begin;
    while (p < n.int_end && *p == '0') ++p;
    if (n.int_end - p > 10) return false;
    std::uint64_t magnitude = 0;
    for (; p < n.int_end; ++p) magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
    if (magnitude > (n.negative ? 2147483648u : 2147483647u)) return false;
    value = n.negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                       : static_cast<std::int32_t>(magnitude);
    return true;
}

std::int64_t exponent_value(const NumberParts& n) {
    std::int64_t e = 0;
    for (const char* p = n.exp_begin; p < n.exp_end && e < kExponentCap; ++p) e = e * 10 + (*p - '0');
    return n.exp_negative ? -e : e;
}

struct Span {
    const char* begin;
    const char* end;
    std::ptrdiff_t size() const { return end - begin; }
};

double signed_zero(bool negative) { return negative ? -0.0 : 0.0; }

// The significant digits of the mantissa (leading and trailing zeros dropped), in at most
// two pieces around the point, with the value digits times ten to `scale`.
struct Significand {
    Span first;
    Span second;
    std::int64_t scale;
    std::ptrdiff_t size() const { return first.size() + second.size(); }
};

Significand significand_of(const NumberParts& n) {
    const char* int_first = n.int_begin;
    while (int_first < n.int_end && *int_first == '0') ++int_first;
    const char* frac_last = n.frac_end;
    while (frac_last > n.frac_begin && frac_last[-1] == '0') --frac_last;
    if (frac_last == n.frac_begin) {
        // Nothing behind the point counts: the trailing zeros of the integer part go into the scale.
        const char* int_last = n.int_end;
        while (int_last > int_first && int_last[-1] == '0') --int_last;
        return {{int_first, int_last}, {int_last, int_last}, n.int_end - int_last};
    }
    const std::int64_t scale = -(frac_last - n.frac_begin);
    if (int_first < n.int_end) return {{int_first, n.int_end}, {n.frac_begin, frac_last}, scale};
    const char* frac_first = n.frac_begin;
    while (*frac_first == '0') ++frac_first;  // stops at the last nonzero digit at the latest
    return {{frac_first, frac_first}, {frac_first, frac_last}, scale};
}

bool real_value(const NumberParts& n, double& value) {
    const Significand s = significand_of(n);
    const std::ptrdiff_t digits = s.size();
    if (digits == 0) {
        value = signed_zero(n.negative);
        return true;
    }
    std::int64_t exponent = exponent_value(n) + s.scale;

    if (digits <= kFastDigits && exponent >= -kMaxExactPower && exponent <= kMaxExactPower) {
        std::uint64_t mantissa = 0;
        for (const char* p = s.first.begin; p < s.first.end; ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        for (const char* p = s.second.begin; p < s.second.end; ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        const double m = static_cast<double>(mantissa);
        const double v = exponent >= 0 ? m * kExactPowersOfTen[exponent] : m / kExactPowersOfTen[-exponent];
        value = n.negative ? -v : v;
        return true;
    }

    const std::int64_t magnitude = exponent + digits;
    if (magnitude > kOverflowMagnitude) return false;
    if (magnitude < kUnderflowMagnitude) {
        value = signed_zero(n.negative);
        return true;
    }

    // Hand the exact conversion a plain "-digitsE-exponent" built on the stack.
    char text[8 + kKeptDigits + 24];
    char* w = text;
    if (n.negative) *w++ = '-';
    std::ptrdiff_t room = kKeptDigits;
    for (const Span& part : {s.first, s.second}) {
        const std::ptrdiff_t take = part.size() < room ? part.size() : room;
        for (const char* p = part.begin; p < part.begin + take; ++p) *w++ = *p;
        room -= take;
    }
    if (digits > kKeptDigits) {
        // The last significant digit is nonzero, so some digit behind the 38th is nonzero.
        *w++ = '1';
        exponent += digits - (kKeptDigits + 1);
    }
    *w++ = 'e';
    w = std::to_chars(w, text + sizeof text, exponent).ptr;
    double v;
    const auto [end, ec] = std::from_chars(text, w, v);
    if (ec == std::errc::result_out_of_range) {
        // Out of range either way; the magnitude tells overflow from underflow.
        if (magnitude > 0) return false;
        value = signed_zero(n.negative);
        return true;
    }
    if (ec != std::errc() || end != w) return false;
    value = v;
    return true;
}

bool equals_ignoring_case(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
        if (c != upper[i]) return false;
    }
    return true;
}

bool word_value(const ValueToken& token, double& value) {
    const bool negative = *token.begin == '-';
    const char* letters = token.leading_plus || negative ? token.begin + 1 : token.begin;
    const std::string_view word(letters, static_cast<std::size_t>(token.end - letters));
    if (equals_ignoring_case(word, "INF") || equals_ignoring_case(word, "INFINITY")) {
        const double inf = std::numeric_limits<double>::infinity();
        value = negative ? -inf : inf;
        return true;
    }
    const bool nan = equals_ignoring_case(word.substr(0, 3), "NAN") &&
                     (word.size() == 3 || (word.size() >= 5 && word[3] == '(' && word.back() == ')'));
    if (!nan) return false;
    value = std::bit_cast<double>(token.leading_plus ? kPositiveQuietNan : kNegativeQuietNan);
    return true;
}

}  // namespace

bool to_int32(const ValueToken& token, std::int32_t& value) {
    if (token.kind != TokenKind::Number || !token.real_form) return false;
    const NumberParts& n = token.number;
    if (is_integer_form(n)) return !n.exp_sign && integer_value(n, value);
    double real;
    if (!real_value(n, real)) return false;
    // Truncation toward zero; a result outside the 32-bit range is refused rather than wrapped.
    if (!(real > -2147483649.0 && real < 2147483648.0)) return false;
    value = static_cast<std::int32_t>(real);
    return true;
}

bool to_real64(const ValueToken& token, double& value) {
    if (token.kind == TokenKind::Word) return word_value(token, value);
    if (token.kind != TokenKind::Number || !token.real_form) return false;
    return real_value(token.number, value);
}

bool to_repeat_count(const ValueToken& token, std::int32_t& count) {
    if (token.kind != TokenKind::Number || !token.real_form) return false;
    const NumberParts& n = token.number;
    if (!is_integer_form(n) || n.exp_sign || !integer_value(n, count)) return false;
    if (count < 1) count = 1;
    return true;
}

}  // namespace record_io
