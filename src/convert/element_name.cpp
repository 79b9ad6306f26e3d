#include "convert/element_name.h"

namespace convert {
namespace {

constexpr std::int32_t kHundreds = kMaxElementNumber / 100 + 1;

// The code characters of every number from 100 on, indexed by the number's hundreds (N div
// 100): they depend on nothing else, so every name is one look-up instead of three divisions.
// Zero digits and digits above the number's own magnitude stay blank (there is no symbol 0).
constexpr auto kCodes = [] {
    std::array<CodeChars, kHundreds> codes{};
    for (std::int32_t h = 0; h < kHundreds; ++h) {
        CodeChars& code = codes[static_cast<std::size_t>(h)];
        code = {' ', ' ', ' '};
        if (h >= 100) code[0] = kNameSymbols[h / 100 - 1];
        if (h >= 10 && (h / 10) % 10 != 0) code[1] = kNameSymbols[(h / 10) % 10 - 1];
        if (h >= 1 && h % 10 != 0) code[2] = kNameSymbols[h % 10 - 1];
    }
    return codes;
}();

}  // namespace

std::optional<CodeChars> element_code(std::int32_t n) {
    if (n > kMaxElementNumber) return std::nullopt;
    // Below 100, negative numbers included, all three stay blank.
    if (n < 100) return CodeChars{' ', ' ', ' '};
    return kCodes[static_cast<std::size_t>(n / 100)];
}

}  // namespace convert
