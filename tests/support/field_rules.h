// The fields of the fixed-field writer built from their rules alone, as references for the
// renderers: the exponent field from the exact decimal value std::to_chars gives, laid out
// column by column; the integer field from the decimal digits of the magnitude.
#pragma once

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/float_control.h"

namespace test_support {

inline std::string right_justified(std::string_view text, std::uint32_t width) {
    if (text.size() > width) return std::string(width, '*');
    return std::string(width - text.size(), ' ') + std::string(text);
}

// The exponent field of `value` (d >= 1) as the rules lay it out.
inline std::string rule_exponent(double value, std::uint32_t width, std::uint32_t d) {
    platform::ExactSubnormals exact;  // the reference computes with the value as stored
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const bool sign = (bits >> 63) != 0;
    if (std::isnan(value)) return right_justified("NaN", width);
    if (std::isinf(value)) {
        const std::string full = sign ? "-Infinity" : "Infinity";
        return right_justified(full.size() <= width ? full : (sign ? "-Inf" : "Inf"), width);
    }
    std::string digits;
    int k = 0;
    // Zero by its bits: under the flush mode a subnormal compares equal to zero, and a
    // compiler may move a comparison out of the scope that clears the mode.
    const bool zero = (bits << 1) == 0;
    const bool negative = sign && !zero;
    if (zero) {
        digits.assign(d, '0');
    } else {
        // "D.DDD...e±XX", correctly rounded to d digits, ties to even.
        std::string text(d + 16, '\0');
        const double magnitude = std::bit_cast<double>(bits & ~(std::uint64_t{1} << 63));
        const auto converted = std::to_chars(text.data(), text.data() + text.size(), magnitude,
                                             std::chars_format::scientific, static_cast<int>(d - 1));
        text.resize(static_cast<std::size_t>(converted.ptr - text.data()));
        const std::size_t e = text.find('e');
        digits = text.substr(0, 1) + (d > 1 ? text.substr(2, d - 1) : "");
        k = std::stoi(text.substr(e + 1)) + 1;
    }
    const int magnitude = k < 0 ? -k : k;
    std::string exponent_part;
    if (magnitude <= 99) {
        exponent_part = std::string("E") + (k < 0 ? '-' : '+') + static_cast<char>('0' + magnitude / 10) +
                        static_cast<char>('0' + magnitude % 10);
    } else {
        exponent_part = std::string(1, k < 0 ? '-' : '+') + std::to_string(magnitude);
    }
    const std::string body = "." + digits + exponent_part;
    if (width < body.size() + (negative ? 1 : 0)) return std::string(width, '*');
    const std::size_t left = width - body.size();
    if (left == 0) return body;
    if (left == 1 && negative) return "-" + body;
    const std::string front = negative ? "-0" : "0";
    return std::string(left - front.size(), ' ') + front + body;
}

// The integer field as the rules build it: the digits of the magnitude (none for 0), zeros to
// m digits, the minus sign, blanks; asterisks when that passes the width.
inline std::string rule_integer(std::int32_t value, std::uint32_t width, std::uint32_t m) {
    const std::int64_t wide = value;
    const std::int64_t magnitude = wide < 0 ? -wide : wide;
    std::string digits = magnitude == 0 ? "" : std::to_string(magnitude);
    if (digits.size() < m) digits.insert(0, m - digits.size(), '0');
    if (value < 0) digits.insert(0, 1, '-');
    return right_justified(digits, width);
}

}  // namespace test_support
