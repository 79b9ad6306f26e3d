#include "convert/element_name.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
