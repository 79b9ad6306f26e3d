#include "convert/element_name.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "convert/names_check.h"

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

// The whole name as the reports show it; empty when the number has no name within `range`.
std::string name_of(std::int32_t number, convert::NameRange range) {
    if (!convert::element_code(number, range)) return {};
    const auto text = convert::name_text(number, range);
    return std::string(text.data(), text.size());
}

struct FullNameCase {
    std::int32_t number;
    const char* name;
};

// The extended order over the runs of free codes: C3 from J with C2 blank to I, then every C3
// with C2 from J, then the next C1.
TEST(ExtendedElementName, CodesFollowTheOrderOfTheFreeCodes) {
    using convert::NameRange;
    const FullNameCase cases[] = {
        {359999, "9II99"},                                       // the last standard name
        {360000, "  J 0"}, {360001, "  J 1"}, {360099, "  J99"},  // C1 and C2 blank, C3 from J
        {360100, "  K 0"}, {362599, "  999"},                    // ... to 9
        {362600, " AJ 0"}, {362699, " AJ99"}, {385999, " I999"},  // C2 A to I, C3 J to 9
        {386000, " J  0"}, {386100, " JA 0"}, {386999, " JI99"},  // C2 J: every C3, blank first
        {387000, " JJ 0"}, {389599, " J999"}, {389600, " K  0"},
        {479599, " 9999"},                                       // the last code with C1 blank
        {479600, "A J 0"}, {482200, "AAJ 0"}, {505600, "AJ  0"},  // C1 "A": the same runs again
        {599200, "B J 0"}, {3589200, "1 J 0"},
        {4665500, "999 0"}, {4665599, "99999"},                  // the last name
    };
    for (const auto& c : cases) EXPECT_EQ(name_of(c.number, NameRange::Extended), c.name) << c.number;
}

TEST(ExtendedElementName, StandardNamesStayAndTheRangeEndsAt4665599) {
    using convert::NameRange;
    for (std::int32_t n : {0, 1, 105, 1234, 12345, 359999, -5, -105, -2147483647 - 1}) {
        EXPECT_EQ(name_of(n, NameRange::Extended), name_of(n, NameRange::Standard)) << n;
    }
    for (std::int32_t n : {360000, 4665599}) EXPECT_EQ(name_of(n, NameRange::Standard), "") << n;
    for (std::int32_t n : {4665600, 10000000, 2147483647}) EXPECT_EQ(name_of(n, NameRange::Extended), "") << n;
    for (std::int32_t n : {359999, 0, -1, 4665600}) EXPECT_FALSE(convert::extended_element_code(n)) << n;
}

// Read back, the 4665600 names of 0 to 4665599 are 4665600 different combinations of three
// characters over blank and the symbols and a two-digit field: every number has its own name.
TEST(ExtendedElementName, EveryNameFrom0To4665599IsDifferent) {
    const std::string_view symbols = convert::kNameSymbols;
    const auto position = [&](char c) { return c == ' ' ? 0 : static_cast<int>(symbols.find(c)) + 1; };
    std::vector<bool> seen(36 * 36 * 36 * 100);
    for (std::int32_t n = 0; n <= convert::kMaxExtendedElementNumber; ++n) {
        const std::string name = name_of(n, convert::NameRange::Extended);
        ASSERT_EQ(name.size(), 5u) << n;
        int key = 0;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(name[i] == ' ' || symbols.find(name[i]) != std::string_view::npos) << n << " \"" << name << "\"";
            key = key * 36 + position(name[i]);
        }
        // The two-digit field: a blank or a digit, then a digit.
        ASSERT_TRUE((name[3] == ' ' || (name[3] >= '1' && name[3] <= '9')) && name[4] >= '0' && name[4] <= '9')
            << n << " \"" << name << "\"";
        key = key * 100 + (name[3] == ' ' ? 0 : name[3] - '0') * 10 + (name[4] - '0');
        ASSERT_FALSE(seen[static_cast<std::size_t>(key)]) << n << " repeats \"" << name << "\"";
        seen[static_cast<std::size_t>(key)] = true;
    }
}

}  // namespace
