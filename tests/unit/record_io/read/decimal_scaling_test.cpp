// The integer scaling of a decimal mantissa: exact values rounded as the library rounds them,
// and the bracket of a longer mantissa, which must give the double of every number between its
// two ends or refuse.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>

#include "record_io/read/decimal_scaling.h"

namespace {

using record_io::scale_bracket;
using record_io::scale_exactly;

// The library's correctly rounded value of `digits` times ten to `exponent`.
std::uint64_t library_bits(const std::string& digits, std::int64_t exponent) {
    const std::string text = digits + "e" + std::to_string(exponent);
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    EXPECT_EQ(ec, std::errc()) << text;
    EXPECT_EQ(end, text.data() + text.size()) << text;
    return std::bit_cast<std::uint64_t>(v);
}

// Mantissas of every length up to 19 digits, and exponents over the whole range the scaling takes.
TEST(DecimalScaling, ScalesExactlyAsTheLibraryRounds) {
    std::mt19937_64 random(7);
    for (int round = 0; round < 20000; ++round) {
        const int digits = 1 + static_cast<int>(random() % 19);
        std::uint64_t limit = 1;
        for (int i = 0; i < digits; ++i) limit *= 10;
        const std::uint64_t mantissa = 1 + random() % (limit - 1);
        const auto exponent = static_cast<std::int64_t>(random() % 39) - 19;
        double value = 0;
        ASSERT_TRUE(scale_exactly(mantissa, exponent, value));
        ASSERT_EQ(std::bit_cast<std::uint64_t>(value), library_bits(std::to_string(mantissa), exponent))
            << mantissa << "e" << exponent;
    }
    double unset = 0;
    EXPECT_FALSE(scale_exactly(0, 0, unset));
    EXPECT_FALSE(scale_exactly(1, 20, unset));
    EXPECT_FALSE(scale_exactly(1, -20, unset));
}

// Where the bracket decides, numbers next to both of its ends and in its middle round to its
// value; it decides nearly every 19-digit mantissa, and refuses those next to a midpoint.
TEST(DecimalScaling, BracketGivesTheValueOfEveryNumberInsideOrRefuses) {
    std::mt19937_64 random(11);
    int decided = 0;
    constexpr int kRounds = 20000;
    for (int round = 0; round < kRounds; ++round) {
        // Mostly 19 digits, as the reader hands over; some shorter ones, which it rarely decides.
        const std::uint64_t mantissa = round % 10 != 0 ? 1000000000000000000u + random() % 8999999999999999999u
                                                       : 1 + random() % 100000000000u;
        const auto exponent = static_cast<std::int64_t>(random() % 39) - 19;
        double value = 0;
        if (!scale_bracket(mantissa, exponent, value)) continue;
        ++decided;
        const std::string m = std::to_string(mantissa);
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
        ASSERT_EQ(bits, library_bits(m + "000000001", exponent - 9)) << m << "e" << exponent;
        ASSERT_EQ(bits, library_bits(m + "5", exponent - 1)) << m << "e" << exponent;
        ASSERT_EQ(bits, library_bits(m + "999999999", exponent - 9)) << m << "e" << exponent;
    }
    EXPECT_GT(decided, kRounds * 85 / 100);

    // 1 + 2^-53, the midpoint between 1 and the next double, lies between these two ends.
    double value = 0;
    EXPECT_FALSE(scale_bracket(1000000000000000111u, -18, value));
    // The low end is the midpoint between 2^53 and 2^53 + 2; everything above it rounds up.
    ASSERT_TRUE(scale_bracket(9007199254740993000u, -3, value));
    EXPECT_EQ(value, 9007199254740994.0);
    EXPECT_FALSE(scale_bracket(0, 0, value));
    EXPECT_FALSE(scale_bracket(1000000000000000000u, 20, value));
}

}  // namespace
