#include "convert/element_name.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct NameCase {
    std::int32_t number;
    const char* code;  // the three code characters
};

// The code characters of element numbers across every digit position and the symbol table's ends.
TEST(ElementName, CodeCharactersFollowTheSymbolTable) {
    const NameCase cases[] = {
        {1, "   "},    {99, "   "},    {100, "  A"},   {110, "  A"},   {999, "  I"},
        {1000, " A "}, {1099, " A "}, {1234, " AB"},  {10000, "A  "}, {12345, "ABC"},
        {260000, "Z  "}, {270000, "1  "}, {359999, "9II"}, {0, "   "}, {-5, "   "},
        {-105, "   "}, {-2147483647 - 1, "   "}, {105, "  A"}, {5, "   "},
    };
    for (const auto& c : cases) {
        auto code = convert::element_code(c.number);
        ASSERT_TRUE(code) << c.number;
        EXPECT_EQ(std::string(code->data(), 3), c.code) << c.number;
    }
}

TEST(ElementName, NumbersAboveTheLimitHaveNoName) {
    for (std::int32_t n : {360000, 1000000, 2147483647}) EXPECT_FALSE(convert::element_code(n)) << n;
}

// The symbol number of a code character; a blank stands for 0.
int symbol_number(char c) {
    if (c == ' ') return 0;
    return static_cast<int>(std::string_view(convert::kNameSymbols).find(c)) + 1;
}

// Read back, the code characters of every number from 0 to the limit give its hundreds
// (N div 100): so every number gets its own name together with its remainder field.
TEST(ElementName, CodeCharactersReadBackAsTheHundreds) {
    for (std::int32_t n = 0; n <= convert::kMaxElementNumber; ++n) {
        const auto code = convert::element_code(n);
        ASSERT_TRUE(code) << n;
        const int hundreds = symbol_number((*code)[0]) * 100 + symbol_number((*code)[1]) * 10 + symbol_number((*code)[2]);
        ASSERT_EQ(hundreds, n / 100) << n << " \"" << std::string(code->data(), 3) << "\"";
        // Thousands and hundreds digits use only the symbols A to I.
        ASSERT_LE(symbol_number((*code)[1]), 9) << n;
        ASSERT_LE(symbol_number((*code)[2]), 9) << n;
    }
}

}  // namespace
