// Reading the run's environment variables.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace runtime {

// The yes/no rule: true when set, non-empty, and beginning with T, t, Y or y, or made of
// decimal digits only with a non-zero value.
bool env_flag(const char* name);
bool flag_value(std::string_view value);

// A decimal integer with optional leading blanks and plus sign, within [low, high]; nothing
// when the text is not such a number.
std::optional<std::int64_t> decimal_in_range(std::string_view text, std::int64_t low, std::int64_t high);

}  // namespace runtime
