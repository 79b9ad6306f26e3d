/*
 * Checks how setting texts turn into values: a yes/no flag, a decimal within a range, and the
 * block size, buffer count and record length of a unit. Each test runs a table of texts and
 * expected results. The settings tests hand their texts to UnitSettings::parse, where nullopt
 * stands for a setting that is not given, and look at the bad mark and the value separately. The
 * last test combines the three settings and follows them into the sizes a unit works with.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "runtime/env/env.h"
#include "runtime/units/unit_settings.h"

namespace {

using runtime::UnitSettings;

// Text made only of digits is true when one of them is not zero, so "00" is false and "01" true.
// Other text goes by its first character: y or t in either case is true, whatever follows, as
// "tomorrow" and "y0" show. A blank or sign in front therefore gives false, and so does "1a". The
// 22-digit row would overflow a 64-bit number and must still be true.
TEST(EnvFlag, YesNoRule) {
    const struct {
        std::string_view value;
        bool flag;
    } cases[] = {
        {"", false},     {"0", false},    {"00", false},   {"000000", false}, {"no", false},
        {"false", false}, {"on", false},  {" 1", false},   {"1a", false},     {"1 ", false},
        {"-1", false},   {"+1", false},   {"n", false},    {"1", true},       {"01", true},
        {"10", true},    {"9999999999999999999999", true}, {"yes", true},     {"Yes", true},
        {"y", true},     {"Y", true},     {"t", true},     {"TRUE", true},    {"tomorrow", true},
        {"y0", true},
    };
    // The quotes make leading and trailing blanks visible in the message.
    for (const auto& c : cases) EXPECT_EQ(runtime::flag_value(c.value), c.flag) << '"' << c.value << '"';
}

// Accepted are leading blanks, at most one plus, then digits up to the end of the text. A minus is
// refused even for "-0", a tab does not count as a blank, and a number too long for 64 bits gives
// nullopt instead of wrapping into the range.
TEST(EnvDecimal, BlanksPlusAndRange) {
    const struct {
        std::string_view text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"0", 0},        {"42", 42},        {"  42", 42},   {"+42", 42},     {"   +7", 7},
        {"0000100", 100}, {"100", 100},     {"101", std::nullopt},           {"-5", std::nullopt},
        {"-0", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},    {"   ", std::nullopt},
        {"+", std::nullopt}, {"+ 5", std::nullopt}, {"++5", std::nullopt}, {"+-5", std::nullopt},
        {"42 ", std::nullopt}, {"4 2", std::nullopt}, {"42a", std::nullopt}, {"0x10", std::nullopt},
        {"\t5", std::nullopt}, {"99999999999999999999999", std::nullopt},
    };
    // Both bounds belong to the range: "0" and "100" pass, "101" does not.
    for (const auto& c : cases) EXPECT_EQ(runtime::decimal_in_range(c.text, 0, 100), c.value) << '"' << c.text << '"';
}

// A bad text leaves value at 0, which is also the value of an absent setting, so the tests must
// check bad as well.
struct SettingCase {
    std::optional<std::string_view> text;
    bool bad;
    std::uint64_t value;
};

// Rounding goes up to the next multiple of 512: 513 becomes 1024. The upper limit 2147467264 is
// itself such a multiple, so 2147467263 rounds up to it, while one more is bad rather than rounded
// or clamped. An empty text is bad, unlike an absent one.
TEST(RunSettingsParse, BlockSizeIsRoundedUpTo512WithinItsRange) {
    const SettingCase cases[] = {
        {std::nullopt, false, 0}, {"0", false, 0},           {"1", false, 512},
        {"512", false, 512},      {"513", false, 1024},      {" +1000", false, 1024},
        {"2147467264", false, 2147467264}, {"2147467263", false, 2147467264},
        {"2147467265", true, 0},  {"2147483647", true, 0},   {"-1", true, 0},
        {"8k", true, 0},          {"", true, 0},
    };
    for (const auto& c : cases) {
        const auto s = UnitSettings::parse(c.text, std::nullopt, std::nullopt);
        EXPECT_EQ(s.block_size.bad, c.bad) << c.text.value_or("(unset)");
        EXPECT_EQ(s.block_size.value, c.value) << c.text.value_or("(unset)");
        // The two settings not given must not be marked bad because the block size is.
        EXPECT_FALSE(s.buffer_count.bad);
        EXPECT_FALSE(s.record_length.bad);
    }
}

// The count runs from 0 to 127 and the length from 0 to 2147483647, the largest signed 32-bit
// value. One above either limit is bad, not clamped.
TEST(RunSettingsParse, BufferCountAndRecordLength) {
    const SettingCase counts[] = {
        {std::nullopt, false, 0}, {"0", false, 0}, {"1", false, 1}, {"127", false, 127},
        {"128", true, 0},         {"-1", true, 0}, {"two", true, 0},
    };
    for (const auto& c : counts) {
        const auto s = UnitSettings::parse(std::nullopt, c.text, std::nullopt);
        EXPECT_EQ(s.buffer_count.bad, c.bad) << c.text.value_or("(unset)");
        EXPECT_EQ(s.buffer_count.value, c.value) << c.text.value_or("(unset)");
    }
    const SettingCase lengths[] = {
        {std::nullopt, false, 0}, {"0", false, 0},     {"80", false, 80}, {"  +200", false, 200},
        {"2147483647", false, 2147483647}, {"2147483648", true, 0},       {"abc", true, 0},
        {"-5", true, 0},          {"80 ", true, 0},
    };
    for (const auto& c : lengths) {
        const auto s = UnitSettings::parse(std::nullopt, std::nullopt, c.text);
        EXPECT_EQ(s.record_length.bad, c.bad) << c.text.value_or("(unset)");
        EXPECT_EQ(s.record_length.value, c.value) << c.text.value_or("(unset)");
    }
}

// The buffer is block size times count, and at least the record length plus 4. Block "1000" is
// rounded to 1024, so a count of 3 gives 3072. Block 512 with length 1000 gives 1004, but 512 * 2
// = 1024 already exceeds 80 + 4. With no block size, each buffer counts 8192 bytes while a
// transfer may still take 131072.
TEST(RunSettingsParse, SizesDerivedFromTheSettings) {
    const struct {
        std::optional<std::string_view> block, count, recl;
        std::size_t record_length, fixed, largest, buffer;
    } cases[] = {
        // Defaults: 132 marked as default (no fixed length), 8192-byte buffer, 131072 per transfer.
        {std::nullopt, std::nullopt, std::nullopt, 132, 0, 131072, 8192},
        {"0", "0", "0", 132, 0, 131072, 8192},
        {std::nullopt, "4", std::nullopt, 132, 0, 131072, 32768},
        {"1000", "3", std::nullopt, 132, 0, 1024, 3072},
        {std::nullopt, "127", std::nullopt, 132, 0, 131072, 8192 * 127},
        // The buffer never holds less than one record plus 4 bytes.
        {"512", std::nullopt, "1000", 1000, 1000, 512, 1004},
        {"512", "2", "80", 80, 80, 512, 1024},
    };
    for (const auto& c : cases) {
        const auto s = UnitSettings::parse(c.block, c.count, c.recl);
        // Four checks share a row, so the trace names its three texts, with "-" for one that is
        // absent.
        SCOPED_TRACE(std::string(c.block.value_or("-")) + " " + std::string(c.count.value_or("-")) + " " +
                     std::string(c.recl.value_or("-")));
        EXPECT_EQ(s.effective_record_length(), c.record_length);
        EXPECT_EQ(s.fixed_record_length(), c.fixed);
        EXPECT_EQ(s.largest_transfer(), c.largest);
        EXPECT_EQ(s.buffer_bytes(), c.buffer);
    }
}

}  // namespace
