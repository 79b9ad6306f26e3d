#include "record_io/read/value_conversion.h"

#include <bit>
#include <charconv>
#include <cstddef>
#include <limits>
#include <string_view>
#include <system_error>

#include "record_io/exact_tens.h"
#include "record_io/read/decimal_scaling.h"
#include "record_io/read/digit_words.h"

namespace record_io {
namespace {

using exact_tens::kMantissaLimit;
using exact_tens::one_operation;
using exact_tens::with_sign;

// A midpoint between two doubles has at most 767 significant digits, so no midpoint lies
// strictly between the first 800 significant digits and the number they begin: the digits
// behind the 800th are reduced to one sticky nonzero digit. (Fewer kept digits round numbers
// just above a long midpoint, such as 1 + 2^-53 followed by a nonzero digit, down.)
constexpr std::ptrdiff_t kKeptDigits = 800;
// With the value written as 0.d1d2... times ten to `magnitude`, results with a larger
// magnitude overflow and results with a smaller one round to zero, whatever the digits.
constexpr std::int64_t kOverflowMagnitude = 310;
constexpr std::int64_t kUnderflowMagnitude = -330;

constexpr std::uint64_t kExponentBits = 0x7FF0000000000000u;
constexpr std::uint64_t kNegativeQuietNan = 0xFFF8000000000000u;
constexpr std::uint64_t kPositiveQuietNan = 0x7FF8000000000000u;

bool is_integer_form(const NumberParts& n) { return !n.has_point() && !n.exp_letter; }

// The value of sign and digits, when it fits 32 bits.
bool integer_value(const NumberParts& n, std::int32_t& value) {
    std::uint64_t magnitude = n.digits_value;
    if (n.digit_count > 19) {
        const char* p = n.mantissa_begin;
        while (p < n.mantissa_end && *p == '0') ++p;
        if (n.mantissa_end - p > 10) return false;
        for (magnitude = 0; p < n.mantissa_end; ++p) magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
    }
    if (magnitude > (n.negative ? 2147483648u : 2147483647u)) return false;
    value = n.negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                       : static_cast<std::int32_t>(magnitude);
    return true;
}

struct Span {
    const char* begin;
    const char* end;
    std::ptrdiff_t size() const { return end - begin; }
};

double signed_zero(bool negative) { return with_sign(0.0, negative); }

// The significant digits of the mantissa (leading and trailing zeros dropped), in at most
// two pieces around the point, and how many digits were dropped behind the last of them.
struct Significand {
    Span first;
    Span second;
    std::int64_t dropped;
    std::ptrdiff_t size() const { return first.size() + second.size(); }
};

Significand significand_of(const NumberParts& n) {
    const char* const int_end = n.int_end();
    const char* const frac_begin = n.frac_begin();
    const char* int_first = n.mantissa_begin;
    while (int_first < int_end && *int_first == '0') ++int_first;
    const char* frac_last = n.mantissa_end;
    while (frac_last > frac_begin && frac_last[-1] == '0') --frac_last;
    if (frac_last == frac_begin) {
        // Nothing behind the point counts: the integer part ends the significant digits.
        const char* int_last = int_end;
        while (int_last > int_first && int_last[-1] == '0') --int_last;
        return {{int_first, int_last}, {int_last, int_last}, n.mantissa_end - frac_begin + (int_end - int_last)};
    }
    const std::int64_t dropped = n.mantissa_end - frac_last;
    if (int_first < int_end) return {{int_first, int_end}, {frac_begin, frac_last}, dropped};
    const char* frac_first = frac_begin;
    while (*frac_first == '0') ++frac_first;  // stops at the last nonzero digit at the latest
    return {{frac_first, frac_first}, {frac_first, frac_last}, dropped};
}

constexpr std::size_t kTextSize = 8 + kKeptDigits + 24;

// Converts the sign and significant digits already written to `text` (up to `w`), scaled by
// ten to `exponent`, through std::from_chars on "-digitsEexponent".
bool convert_text(char (&text)[kTextSize], char* w, std::ptrdiff_t digits, std::int64_t exponent,
                  bool negative, double& value) {
    const std::int64_t magnitude = exponent + digits;
    if (magnitude > kOverflowMagnitude) return false;
    if (magnitude < kUnderflowMagnitude) {
        value = signed_zero(negative);
        return true;
    }
    *w++ = 'e';
    w = std::to_chars(w, text + kTextSize, exponent).ptr;
    double v;
    const auto [end, ec] = std::from_chars(text, w, v);
    if (ec == std::errc::result_out_of_range) {
        // Out of range either way (the value is left unset); the magnitude tells overflow
        // from underflow.
        if (magnitude > 0) return false;
        value = signed_zero(negative);
        return true;
    }
    if (ec != std::errc() || end != w) return false;
    // A library that rounds an overflow to infinity without reporting it is refused the same
    // way; the test is on the bits, so that subnormal results pass whatever the processor mode.
    if ((std::bit_cast<std::uint64_t>(v) & kExponentBits) == kExponentBits) return false;
    value = v;
    return true;
}

// Mantissas of up to kKeptDigits digits whose value lies well inside the normal range are
// handed to std::from_chars as written, from the first mantissa byte to the token's end: the
// exact value of the same digits, without building a text of them first. False when the token
// is outside that range or not in the library's syntax (a D or Q letter, a sign-only exponent,
// an exponent letter without digits): the caller converts it itself then.
constexpr std::int64_t kDirectMagnitude = 300;

bool direct_value(const NumberParts& n, const char* token_end, double& value) {
    const auto digits = static_cast<std::int64_t>(n.digit_count);
    // A nonzero mantissa lies in [10^exponent, 10^(exponent + digits)).
    if (digits > kKeptDigits || n.exponent < -kDirectMagnitude || n.exponent + digits > kDirectMagnitude) return false;
    double v;
    const auto [end, ec] = std::from_chars(n.mantissa_begin, token_end, v);
    if (ec != std::errc() || end != token_end) return false;
    value = with_sign(v, n.negative);
    return true;
}

// A nonzero mantissa of up to 19 digits times ten to `exponent`, when one of the exact paths
// takes it: one operation on exact doubles, or the integer scaling. Never a subnormal result.
bool exact_value(std::uint64_t mantissa, std::int64_t exponent, bool negative, double& value) {
    if (one_operation(mantissa, exponent, negative, value)) return true;
    double v;
    if (!scale_exactly(mantissa, exponent, v)) return false;
    value = with_sign(v, negative);
    return true;
}

bool real_value(const NumberParts& n, const char* token_end, double& value) {
    char text[kTextSize];
    char* w = text;
    *w = '-';
    w += n.negative;
    char* const digits = w;

    if (n.digit_count <= 19) {
        // The scanner's integer of the digits is exact.
        if (exact_real64(n.digits_value, n.exponent, n.negative, value)) return true;
        if (direct_value(n, token_end, value)) return true;
        w = std::to_chars(w, text + kTextSize, n.digits_value).ptr;
        return convert_text(text, w, w - digits, n.exponent, n.negative, value);
    }

    const Significand s = significand_of(n);
    if (s.size() == 0) {
        value = signed_zero(n.negative);
        return true;
    }
    std::int64_t exponent = n.exponent + s.dropped;
    {
        // The first 19 significant digits fit 64 bits. Zeros behind them aside
        // ("675.46217903306626340"), the number lies between those digits and the next integer
        // above them; when both ends round to the same double, so does the number (rounding
        // never goes down as the number goes up).
        std::uint64_t mantissa = 0;
        std::ptrdiff_t room = 19;
        for (const Span& part : {s.first, s.second}) {
            const std::ptrdiff_t take = part.size() < room ? part.size() : room;
            digit_words::read_digits(part.begin, part.begin + take, mantissa);
            room -= take;
        }
        if (s.size() <= 19) {
            if (exact_value(mantissa, exponent, n.negative, value)) return true;
        } else {
            const std::int64_t scaled = exponent + (s.size() - 19);
            double low;
            double high;
            if (scale_exactly(mantissa, scaled, low) && scale_exactly(mantissa + 1, scaled, high) &&
                std::bit_cast<std::uint64_t>(low) == std::bit_cast<std::uint64_t>(high)) {
                value = with_sign(low, n.negative);
                return true;
            }
        }
    }
    if (direct_value(n, token_end, value)) return true;
    std::ptrdiff_t room = kKeptDigits;
    for (const Span& part : {s.first, s.second}) {
        const std::ptrdiff_t take = part.size() < room ? part.size() : room;
        for (const char* p = part.begin; p < part.begin + take; ++p) *w++ = *p;
        room -= take;
    }
    if (s.size() > kKeptDigits) {
        // The last significant digit is nonzero, so some digit behind the kept ones is nonzero.
        *w++ = '1';
        exponent += s.size() - (kKeptDigits + 1);
    }
    return convert_text(text, w, w - digits, exponent, n.negative, value);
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
    if (!real_value(n, token.end, real)) return false;
    // Truncation toward zero; a result outside the 32-bit range is refused rather than wrapped.
    if (!(real > -2147483649.0 && real < 2147483648.0)) return false;
    value = static_cast<std::int32_t>(real);
    return true;
}

bool to_real64(const ValueToken& token, double& value) {
    if (token.kind == TokenKind::Word) return word_value(token, value);
    if (token.kind != TokenKind::Number || !token.real_form) return false;
    return number_to_real64(token.number, token.end, value);
}

bool number_to_real64(const NumberParts& n, const char* token_end, double& value) {
    if (n.digit_count <= 19 && exact_real64(n.digits_value, n.exponent, n.negative, value)) return true;
    return real_value(n, token_end, value);
}

bool exact_real64(std::uint64_t mantissa, std::int64_t exponent, bool negative, double& value) {
    // Most reals: a mantissa exact in a double and an exact power of ten, one operation.
    if (one_operation(mantissa, exponent, negative, value)) return true;
    if (mantissa == 0) {
        value = signed_zero(negative);
        return true;
    }
    // The integer scaling rounds any mantissa of 64 bits exactly; beyond its exponents,
    // trailing zeros add nothing to the value, and dropping them widens the exact product.
    if (scale_exactly(mantissa, exponent, value)) {
        value = with_sign(value, negative);
        return true;
    }
    while (mantissa > kMantissaLimit && mantissa % 10 == 0) {
        mantissa /= 10;
        ++exponent;
    }
    return exact_value(mantissa, exponent, negative, value);
}

namespace {

// The magnitude of a long mantissa's first 19 significant digits times ten to `exponent` when the
// digits behind them are all zeros: one operation, the integer scaling, or those with the
// trailing zeros dropped.
[[gnu::noinline]] bool zero_tail_value(std::uint64_t mantissa, std::int64_t exponent, double& value) {
    return exact_tens::exact_mantissa_operation(mantissa, exponent, false, value) || scale_exactly(mantissa, exponent, value) ||
           exact_real64(mantissa, exponent, false, value);
}

// The magnitude of the first 19 significant digits followed by more digits, whose value lies
// strictly between them and one unit more when `nonzero`, times ten to `exponent`.
[[gnu::always_inline]] inline bool leading_digits_value(std::uint64_t mantissa, std::int64_t exponent, bool nonzero,
                                                        double& value) {
    return nonzero ? scale_bracket(mantissa, exponent, value) : zero_tail_value(mantissa, exponent, value);
}

// long_mantissa_real64 for any mantissa: leading zeros skipped, the point anywhere.
[[gnu::noinline]] bool any_long_mantissa(const char* begin, const char* point, const char* end, std::int64_t exponent,
                                         double& value) {
    const char* const int_end = point != nullptr ? point : end;
    const char* p = begin;
    while (p < int_end && *p == '0') ++p;
    if (p == int_end && point != nullptr) {
        p = point + 1;
        while (p < end && *p == '0') ++p;
    }
    if (p == end) {
        value = 0.0;
        return true;
    }
    // The first 19 significant digits, over the point where it stands among them, and the
    // digits behind them (`tail` to `end`, the point left out where it stands among them).
    std::uint64_t mantissa = 0;
    const char* tail;
    const char* tail_point = nullptr;
    std::int64_t dropped;
    if (p < int_end) {
        const std::ptrdiff_t in_front = int_end - p;
        if (in_front >= 19 || point == nullptr) {
            const std::ptrdiff_t take = in_front < 19 ? in_front : 19;
            digit_words::read_n_digits(p, take, mantissa);
            tail = p + take;
            tail_point = point;  // at or behind the tail's first byte
            dropped = (end - tail) - (point != nullptr ? 1 : 0);
        } else {
            digit_words::read_n_digits(p, in_front, mantissa);
            const std::ptrdiff_t behind = end - (point + 1);
            const std::ptrdiff_t take = behind < 19 - in_front ? behind : 19 - in_front;
            digit_words::read_n_digits(point + 1, take, mantissa);
            tail = point + 1 + take;
            dropped = end - tail;
        }
    } else {
        const std::ptrdiff_t take = end - p < 19 ? end - p : 19;
        digit_words::read_n_digits(p, take, mantissa);
        tail = p + take;
        dropped = end - tail;
    }
    const bool nonzero = tail_point != nullptr
                             ? digit_words::any_nonzero_digit(tail, tail_point) || digit_words::any_nonzero_digit(tail_point + 1, end)
                             : digit_words::any_nonzero_digit(tail, end);
    return leading_digits_value(mantissa, exponent + dropped, nonzero, value);
}

}  // namespace

bool long_mantissa_real64(const char* begin, const char* point, const char* end, std::int64_t exponent,
                          double& value) {
    // The common long mantissa begins with a nonzero digit and has its point among its first
    // eight bytes: 19 digits in 20 bytes, then the tail.
    if (point == nullptr || static_cast<std::size_t>(point - begin - 1) >= 7 || *begin == '0') {
        return any_long_mantissa(begin, point, end, exponent, value);
    }
    const std::uint64_t mantissa = digit_words::nineteen_digits_around_point(begin, static_cast<int>(point - begin));
    const char* const tail = begin + 20;
    return leading_digits_value(mantissa, exponent + (end - tail), digit_words::any_nonzero_digit(tail, end), value);
}

bool to_repeat_count(const ValueToken& token, std::int32_t& count) {
    if (token.kind != TokenKind::Number || !token.real_form) return false;
    const NumberParts& n = token.number;
    if (!is_integer_form(n) || n.exp_sign || !integer_value(n, count)) return false;
    if (count < 1) count = 1;
    return true;
}

}  // namespace record_io
