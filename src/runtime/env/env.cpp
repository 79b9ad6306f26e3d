/*
 * Turns environment text into yes/no flags and bounded integers. env_flag fetches a variable and
 * leaves the decision to flag_value, while decimal_in_range parses text that its caller already
 * has.
 */
#include "runtime/env/env.h"

#include <charconv>

#include "platform/process.h"

namespace runtime {

bool flag_value(std::string_view value) {
    if (value.empty()) return false;
    const char first = value.front();
    if (first == 'T' || first == 't' || first == 'Y' || first == 'y') return true;
    bool non_zero = false;
    for (const char c : value) {
        if (c < '0' || c > '9') return false;  // "no", " 1", "1a" are all false
        // No number is built, so a long digit string cannot overflow: "00" is false and "010" is
        // true.
        non_zero = non_zero || c != '0';
    }
    return non_zero;
}

bool env_flag(const char* name) {
    const auto value = platform::environment_variable(name);
    return value && flag_value(*value);
}

std::optional<std::int64_t> decimal_in_range(std::string_view text, std::int64_t low, std::int64_t high) {
    const auto start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    text.remove_prefix(start);
    if (text.front() == '+') text.remove_prefix(1);
    // from_chars would take a minus sign; only digits may follow here.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // A value too large for 64 bits sets error; trailing text leaves stop short of end, so "12 "
    // and "12k" give nothing.
    if (error != std::errc{} || stop != end) return std::nullopt;
    if (value < low || value > high) return std::nullopt;
    return value;
}

}  // namespace runtime
