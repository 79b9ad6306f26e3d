// Expansion of the catalogue's printf-style templates with a report's arguments. Only the
// conversions the catalogue uses are known: %d %i %ld (decimal), %lx %x (hexadecimal), %s,
// with an optional width and precision (%8.8x, %.*s), and %%.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/report/report_args.h"

namespace runtime {

namespace template_detail {

struct Conversion {
    std::size_t length = 0;  // characters of the placeholder, '%' included; 0: not a placeholder
    int width = -1;
    bool star_precision = false;
    int precision = -1;
    char kind = 0;  // 'd', 'x', 's' or '%'
};

// Reads the placeholder at the start of `text` (which begins with '%').
constexpr Conversion parse_conversion(std::string_view text) {
    Conversion c;
    std::size_t i = 1;
    auto digits = [&](int& value) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return;
        value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000) {
            value = value * 10 + (text[i++] - '0');
        }
    };
    if (i < text.size() && text[i] == '%') return {2, -1, false, -1, '%'};
    digits(c.width);
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (i < text.size() && text[i] == '*') {
            c.star_precision = true;
            ++i;
        } else {
            c.precision = 0;
            digits(c.precision);
        }
    }
    if (i < text.size() && text[i] == 'l') ++i;
    if (i >= text.size()) return {};
    switch (text[i]) {
        case 'd':
        case 'i': c.kind = 'd'; break;
        case 'x': c.kind = 'x'; break;
        case 's': c.kind = 's'; break;
        default: return {};
    }
    c.length = i + 1;
    return c;
}

// The digits of `value` for a decimal or hexadecimal conversion, into `out`. Hexadecimal
// shows the low 32 bits, the width of `long` and `int` on the target platform.
inline std::string_view render_number(std::int64_t value, char kind, std::span<char, 24> out) {
    std::to_chars_result r = kind == 'x'
                                 ? std::to_chars(out.data(), out.data() + out.size(),
                                                 static_cast<std::uint32_t>(value), 16)
                                 : std::to_chars(out.data(), out.data() + out.size(), value);
    return {out.data(), static_cast<std::size_t>(r.ptr - out.data())};
}

// Right-justifies sign, zeros and digits (or a text) in `width`.
template <class Out>
void put_padded(Out& out, std::string_view sign, std::string_view zeros, std::string_view body, int width) {
    std::size_t used = sign.size() + zeros.size() + body.size();
    for (std::size_t n = used; width > 0 && n < static_cast<std::size_t>(width); ++n) out.append(" ");
    out.append(sign);
    out.append(zeros);
    out.append(body);
}

}  // namespace template_detail

// Appends `tmpl` expanded with `args` to `out` (anything with append(std::string_view)).
// A placeholder without its argument expands to nothing; a text given for a number is
// shown as it is, and a number given for a text in decimal.
template <class Out>
void expand_template_into(Out& out, std::string_view tmpl, std::span<const ReportArg> args) {
    using namespace template_detail;
    constexpr std::string_view kZeros = "00000000000000000000";
    std::size_t next_arg = 0;
    auto take = [&]() -> const ReportArg* { return next_arg < args.size() ? &args[next_arg++] : nullptr; };

    while (!tmpl.empty()) {
        std::size_t percent = tmpl.find('%');
        out.append(tmpl.substr(0, percent));
        if (percent == std::string_view::npos) return;
        tmpl.remove_prefix(percent);
        Conversion c = parse_conversion(tmpl);
        if (c.length == 0) {  // not one of ours: shown literally
            out.append(tmpl.substr(0, 1));
            tmpl.remove_prefix(1);
            continue;
        }
        tmpl.remove_prefix(c.length);
        if (c.kind == '%') {
            out.append("%");
            continue;
        }
        int precision = c.precision;
        if (c.star_precision) {
            const ReportArg* p = take();
            const std::int64_t* n = p ? std::get_if<std::int64_t>(p) : nullptr;
            precision = n && *n >= 0 && *n <= 100000 ? static_cast<int>(*n) : -1;
        }
        const ReportArg* arg = take();
        if (!arg) continue;
        char digits[24];
        std::string_view sign;
        std::string_view zeros;
        std::string_view body;
        if (const std::int64_t* n = std::get_if<std::int64_t>(arg)) {
            body = render_number(*n, c.kind == 's' ? 'd' : c.kind, digits);
            if (!body.empty() && body.front() == '-') {
                sign = body.substr(0, 1);
                body.remove_prefix(1);
            }
            // For a number the precision is its least count of digits.
            if (c.kind != 's' && precision > 0 && body.size() < static_cast<std::size_t>(precision)) {
                zeros = kZeros.substr(0, std::min(kZeros.size(), precision - body.size()));
            }
        } else {
            body = std::get<std::string_view>(*arg);
            if (c.kind == 's' && precision >= 0) body = body.substr(0, static_cast<std::size_t>(precision));
        }
        put_padded(out, sign, zeros, body, c.width);
    }
}

// The expanded template as a string.
std::string expand_template(std::string_view tmpl, std::span<const ReportArg> args);

}  // namespace runtime
