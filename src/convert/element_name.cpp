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

std::optional<CodeChars> extended_element_code(std::int32_t n) {
    if (n <= kMaxElementNumber || n > kMaxExtendedElementNumber) return std::nullopt;
    // Over blank and the 35 symbols, position p (0: blank) of each character. Per C1 there
    // are 36 * 36 - 10 * 10 free codes: first C2 blank to I with C3 J to 9 (10 * 26), then C2
    // J to 9 with any C3 (26 * 36).
    constexpr std::int32_t kLowDigits = 10;                        // blank and A to I
    constexpr std::int32_t kHighDigits = 36 - kLowDigits;          // J to 9
    constexpr std::int32_t kFreePerC1 = 36 * 36 - kLowDigits * kLowDigits;
    const std::int32_t index = n / 100 - (kMaxElementNumber + 1) / 100;
    const std::int32_t c1 = index / kFreePerC1;
    std::int32_t rest = index % kFreePerC1;
    std::int32_t c2;
    std::int32_t c3;
    if (rest < kLowDigits * kHighDigits) {
        c2 = rest / kHighDigits;
        c3 = kLowDigits + rest % kHighDigits;
    } else {
        rest -= kLowDigits * kHighDigits;
        c2 = kLowDigits + rest / 36;
        c3 = rest % 36;
    }
    const auto symbol = [](std::int32_t p) { return p == 0 ? ' ' : kNameSymbols[p - 1]; };
    return CodeChars{symbol(c1), symbol(c2), symbol(c3)};
}

}  // namespace convert
