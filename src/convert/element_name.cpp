#include "convert/element_name.h"

namespace convert {

std::optional<CodeChars> element_code(std::int32_t n) {
    if (n > kMaxElementNumber) return std::nullopt;
    CodeChars code{' ', ' ', ' '};
    // Zero digits and digits above the number's own magnitude stay blank (there is no symbol 0).
    if (n >= 10000) code[0] = kNameSymbols[n / 10000 - 1];
    if (n >= 1000 && (n / 1000) % 10 != 0) code[1] = kNameSymbols[(n / 1000) % 10 - 1];
    if (n >= 100 && (n / 100) % 10 != 0) code[2] = kNameSymbols[(n / 100) % 10 - 1];
    return code;
}

}  // namespace convert
