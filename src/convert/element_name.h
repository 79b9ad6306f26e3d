// Element numbers as names: three code characters and a width-2 remainder field.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace convert {

// "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789": symbol 1 is "A", symbol 35 is "9"; there is no symbol 0.
inline constexpr char kNameSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789";
inline constexpr std::int32_t kMaxElementNumber = 359999;
// The last number of the extended names (MESHCONV_EXTENDED_NAMES).
inline constexpr std::int32_t kMaxExtendedElementNumber = 4665599;

using CodeChars = std::array<char, 3>;

// Which numbers have names: the standard ones (0 to 359999 and every negative number), or
// also the extended ones from 360000 to 4665599.
enum class NameRange : std::uint8_t { Standard, Extended };

// The three code characters of an element number; nothing above kMaxElementNumber.
std::optional<CodeChars> element_code(std::int32_t number);

// The code characters of a number from 360000 to 4665599: its hundreds less 3600 pick a code
// from those no standard name uses, in the order of every code over blank and the 35 symbols
// (C1 most significant, each position blank, A to Z, 1 to 9) with the standard codes (C2 and
// C3 each blank or A to I) left out. Nothing outside that range.
std::optional<CodeChars> extended_element_code(std::int32_t number);

// The code characters of `number` within `range`: the standard names first, so that a mesh
// that needs no extended name takes no other step.
inline std::optional<CodeChars> element_code(std::int32_t number, NameRange range) {
    if (auto code = element_code(number)) [[likely]] return code;
    if (range == NameRange::Extended) return extended_element_code(number);
    return std::nullopt;
}

// The largest number that has a name within `range`.
constexpr std::int32_t max_element_number(NameRange range) {
    return range == NameRange::Extended ? kMaxExtendedElementNumber : kMaxElementNumber;
}

}  // namespace convert
