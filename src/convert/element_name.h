// Element numbers as names: three code characters and a width-2 remainder field.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace convert {

// "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789": symbol 1 is "A", symbol 35 is "9"; there is no symbol 0.
inline constexpr char kNameSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789";
inline constexpr std::int32_t kMaxElementNumber = 359999;

using CodeChars = std::array<char, 3>;

// The three code characters of an element number; nothing above kMaxElementNumber.
std::optional<CodeChars> element_code(std::int32_t number);

}  // namespace convert
