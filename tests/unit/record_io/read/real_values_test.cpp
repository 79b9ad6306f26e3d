// Real64 items: correctly rounded values compared bit for bit, with the processor flushing
// subnormals as the conversion run does; overflow, underflow to a signed zero, subnormals,
// the exponent forms, long digit strings, and the infinity and NaN words.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/float_control.h"
#include "reader_test_support.h"

namespace {

using reader_test::failure_of;
using test_support::MemoryUnit;

constexpr std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Runs each test with subnormals flushed, as the conversion does, and restores the mode after.
class ReaderReals : public ::testing::Test {
protected:
    void SetUp() override { platform::set_subnormal_flush(); }
    // Saves the mode before the test and puts it back afterwards.
    platform::ExactSubnormals restore_;
};

struct Outcome {
    int failure = 0;
    std::uint64_t bits = 0;
};

// Reads the token into one Real64 item.
Outcome read_real(const std::string& token) {
    MemoryUnit unit(token + "\n");
    double value = 0;
    const record_io::InputItem item = record_io::InputItem::of(value);
    Outcome out;
    out.failure = failure_of([&] { record_io::read_values(unit.io, {&item, 1}); });
    out.bits = bits(value);
    return out;
}

// Shortest or exact decimal text of a value; to_chars needs exact subnormal handling.
std::string text_of(double v, std::chars_format format, int precision = -1) {
    platform::ExactSubnormals exact;
    char text[1200];
    const auto r = precision < 0 ? std::to_chars(text, text + sizeof text, v, format)
                                 : std::to_chars(text, text + sizeof text, v, format, precision);
    return std::string(text, r.ptr);
}

struct RealCase {
    std::string token;
    std::uint64_t expected;  // bit pattern, when the read succeeds
    int failure = 0;
};

constexpr std::uint64_t kSmallestSubnormal = 0x0000000000000001;
constexpr std::uint64_t kNegativeZero = 0x8000000000000000;
constexpr std::uint64_t kLargest = 0x7FEFFFFFFFFFFFFF;

void check(const std::vector<RealCase>& cases) {
    ASSERT_TRUE(platform::subnormal_flush_active());
    for (const RealCase& c : cases) {
        const Outcome got = read_real(c.token);
        const std::string shown = c.token.size() > 60 ? c.token.substr(0, 60) + "..." : c.token;
        EXPECT_EQ(got.failure, c.failure) << shown;
        if (c.failure == 0) {
            EXPECT_EQ(got.bits, c.expected) << std::hex << shown << " gave " << got.bits;
        }
    }
}

TEST_F(ReaderReals, MantissaAndExponentForms) {
    check({
        {"1.5", bits(1.5)},         {"1.", bits(1.0)},         {".5", bits(0.5)},
        {"-.5", bits(-0.5)},        {"+1.5", bits(1.5)},       {"15", bits(15.0)},
        {"1E3", bits(1000.0)},      {"1d3", bits(1000.0)},     {"1Q3", bits(1000.0)},
        {"1e-3", bits(0.001)},      {"1D-3", bits(0.001)},     {"2q+2", bits(200.0)},
        {"1.5d+03", bits(1500.0)},  {"1.5+3", bits(1500.0)},   {"1.5-3", bits(0.0015)},
        {"-5-3", bits(-0.005)},     {"1E", bits(1.0)},         {"1.5E", bits(1.5)},
        {"-2.5e", bits(-2.5)},      {"00012.50", bits(12.5)},  {"1E+0003", bits(1000.0)},
        {"0.1", 0x3FB999999999999A}, {"-3.25", bits(-3.25)},   {"1.0e3", bits(1000.0)},
        {"123456789012345", bits(123456789012345.0)},
        {"1234567890123456789", bits(1234567890123456789.0)},
        {"9007199254740993", bits(9007199254740992.0)},
        {"9007199254740995", bits(9007199254740996.0)},
        {"1e22", bits(1e22)},       {"1e23", bits(1e23)},      {"8.5e-23", bits(8.5e-23)},
        {"0.3e-22", bits(0.3e-22)}, {"4.35679265e+27", bits(4.35679265e+27)},
        {"1E3.5", 0, 64}, {"1E5-3", 0, 64}, {"1.5E3+2", 0, 64}, {"1+E5", 0, 64}, {".+5", 0, 64},
        {"1-2-3", 0, 64}, {"1E.5", 0, 64},
    });
}

TEST_F(ReaderReals, SignedZeros) {
    check({
        {"0", 0},           {"-0", kNegativeZero},  {"-0.0", kNegativeZero}, {"+0.0E5", 0},
        {"0.", 0},          {"-.0", kNegativeZero}, {"0E999999999999999999999999", 0},
        {"-000.000e-99999", kNegativeZero},
    });
}

TEST_F(ReaderReals, RangeEnds) {
    const std::string zeros400(400, '0');
    check({
        {"1.7976931348623157E308", kLargest},
        {"1.7976931348623158E308", kLargest},
        {"-1.7976931348623157E308", 0x8000000000000000 | kLargest},
        {"1.7976931348623159E308", 0, 64},
        {"1E309", 0, 64},
        {"1E400", 0, 64},
        {"-1E400", 0, 64},
        {"1E99999999999999999999999", 0, 64},
        {"1" + zeros400, 0, 64},
        {"2.2250738585072014e-308", 0x0010000000000000},
        {"2.2250738585072011e-308", 0x000FFFFFFFFFFFFF},
        {"4.9E-324", kSmallestSubnormal},
        {"-4.9E-324", 0x8000000000000001},
        {"2.4703282292062327E-324", 0},
        {"2.4703282292062328E-324", kSmallestSubnormal},
        {"-2.4703282292062327E-324", kNegativeZero},
        {"-2.4703282292062328E-324", 0x8000000000000001},
        {"1e-310", 0x000012688B70E62B},
        {"1E-400", 0},
        {"-1E-400", kNegativeZero},
        {"1000E-400", 0},
        {"1E-99999999999999999999999", 0},
        {"0." + zeros400 + "1", 0},
        {"-0." + zeros400 + "1", kNegativeZero},
        {"0." + zeros400 + "1E401", bits(1.0)},
        {"1" + zeros400 + "E-400", bits(1.0)},
        {"1" + zeros400 + ".E-402", bits(0.01)},
    });
}

TEST_F(ReaderReals, LongDigitStrings) {
    const std::string zeros(40, '0');
    check({
        // 2^53 + 1 is the midpoint between two doubles: ties go to the even one, but any
        // nonzero digit far behind it decides the rounding upwards.
        {"9007199254740993." + zeros, bits(9007199254740992.0)},
        {"9007199254740993." + zeros + "1", bits(9007199254740994.0)},
        {"9007199254740992.99999999999999999999999999999999999999999", bits(9007199254740992.0)},
        {"0.1000000000000000055511151231257827021181583404541015625", 0x3FB999999999999A},
        {"3.14159265358979323846264338327950288419716939937510582097494459", bits(3.141592653589793)},
        {"000000000000000000000000000000000000000000000000012.5", bits(12.5)},
        {"12.5000000000000000000000000000000000000000000000000000", bits(12.5)},
    });
    // Exact decimal expansions, hundreds of digits long, read back to the same bits.
    std::vector<RealCase> exact;
    for (std::uint64_t b : {kSmallestSubnormal, std::uint64_t{0x000FFFFFFFFFFFFF}, kLargest,
                            std::uint64_t{0x0010000000000000}, bits(0.1), bits(1e300), bits(-7e-320)}) {
        const double v = std::bit_cast<double>(b);
        exact.push_back({text_of(v, std::chars_format::scientific, 800), b});
        if (std::fabs(v) > 1e200) exact.push_back({text_of(v, std::chars_format::fixed, 0), b});
    }
    check(exact);
}

// Digit runs of every length, with the point anywhere, ending at the record's end or with
// more bytes behind them, read the same as the exact library conversion of the same text.
TEST_F(ReaderReals, DigitRunsOfEveryLengthAndPosition) {
    const std::string all = "9876543210123456789012345";
    std::vector<std::string> inputs;
    std::vector<double> expected;
    for (std::size_t length = 1; length <= all.size(); ++length) {
        for (std::size_t point = 0; point <= length; ++point) {
            const std::string digits = all.substr(0, length);
            const std::string token = digits.substr(0, point) + "." + digits.substr(point);
            double v = 0;
            std::from_chars(token.data(), token.data() + token.size(), v);
            for (const char* behind : {"", " 7", ",7", "/", "          7"}) {
                inputs.push_back(token + behind);
                expected.push_back(v);
            }
        }
    }
    ASSERT_TRUE(platform::subnormal_flush_active());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const Outcome got = read_real(inputs[i]);
        EXPECT_EQ(got.failure, 0) << inputs[i];
        EXPECT_EQ(got.bits, bits(expected[i])) << inputs[i];
    }
    // A byte just above the digits ends no run: it is a stray letter in the token.
    for (const char* token : {"12345678:", "1234567:9", "123456789012:", "1.2345678:", "1:"}) {
        EXPECT_EQ(read_real(token).failure, 59) << token;
    }
}

// Mantissas of 16 to 40 digits in every exponent syntax, with exponents around the ends of
// the range the library reads the token as written: the same value as the library gives for
// the plain digits, whichever way the token is converted.
TEST_F(ReaderReals, EveryExponentSyntaxAroundTheDirectRange) {
    std::vector<RealCase> cases;
    const std::string all = "7205759403792793631415926535897932384626";
    for (std::size_t digits : {16u, 17u, 19u, 20u, 37u, 38u, 39u, 40u}) {
        const std::string mantissa = all.substr(0, digits);
        for (int magnitude : {-320, -302, -301, -300, -299, 0, 299, 300, 301, 302}) {
            // value = 0.mantissa x 10^magnitude
            const int exponent = magnitude - static_cast<int>(digits);
            const std::string plain = mantissa + "e" + std::to_string(exponent);
            double expected = 0;
            const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), expected);
            ASSERT_EQ(r.ptr, plain.data() + plain.size()) << plain;
            const std::uint64_t want = r.ec == std::errc::result_out_of_range ? 0 : bits(expected);
            const std::string point = mantissa.substr(0, 1) + "." + mantissa.substr(1);
            const std::string shifted = std::to_string(exponent + static_cast<int>(digits) - 1);
            const std::string sign = shifted[0] == '-' ? "" : "+";
            for (const std::string& token : {plain, point + "E" + shifted, point + "D" + shifted, point + "q" + shifted,
                                             point + sign + shifted}) {
                cases.push_back({token, want});
                cases.push_back({"+" + token, want});
                cases.push_back({"-" + token, want | kNegativeZero});
            }
        }
        // No exponent at all, and an exponent letter without digits.
        double expected = 0;
        std::from_chars(mantissa.data(), mantissa.data() + mantissa.size(), expected);
        cases.push_back({mantissa, bits(expected)});
        cases.push_back({mantissa + "E", bits(expected)});
        cases.push_back({mantissa + ".d", bits(expected)});
    }
    check(cases);
}

TEST_F(ReaderReals, InfinityAndNanWords) {
    const std::uint64_t inf = 0x7FF0000000000000;
    check({
        {"inf", inf},           {"Infinity", inf},      {"+INF", inf},         {"INFINITY", inf},
        {"-INF", 0xFFF0000000000000}, {"-infinity", 0xFFF0000000000000},
        {"NaN", 0xFFF8000000000000},  {"nan", 0xFFF8000000000000},  {"-NAN", 0xFFF8000000000000},
        {"+NaN", 0x7FF8000000000000}, {"nan(7)", 0xFFF8000000000000}, {"NAN()", 0xFFF8000000000000},
        {"+nan(abc)", 0x7FF8000000000000},
        {"INFX", 0, 64}, {"INFIN", 0, 64}, {"NANA", 0, 64}, {"I", 0, 64}, {"N", 0, 64},
        {"NaN(", 0, 64}, {"NaN(1", 0, 64}, {"N(1)", 0, 64}, {"-I", 0, 64},
        {"INF;", 0, 64},
        {"INF)", 0, 59}, {"INF(1)", 0, 59}, {"NaN(1)2", 0, 59}, {"1INF", 0, 59}, {"+-INF", 0, 59},
    });
}

// Random values written the ways export tools write them read back to the same bits; random
// decimal texts give what the exact library conversion gives for the same number.
TEST_F(ReaderReals, AgreesWithExactConversionOnRandomTexts) {
    std::mt19937_64 random(20240611);
    std::vector<RealCase> cases;
    for (int i = 0; i < 4000; ++i) {
        const std::uint64_t b = random() & 0x7FFFFFFFFFFFFFFFu;
        const double v = std::bit_cast<double>(b);
        if (!std::isfinite(v)) continue;
        cases.push_back({text_of(v, std::chars_format::scientific), b});
        cases.push_back({"-" + text_of(v, std::chars_format::scientific, 16), b | kNegativeZero});
        std::string d = text_of(v, std::chars_format::scientific, 20);
        d[d.find('e')] = 'D';
        cases.push_back({d, b});
    }
    for (int i = 0; i < 4000; ++i) {
        // Mantissa digits with a point somewhere, and an exponent that reaches both range ends.
        const int digits = 1 + static_cast<int>(random() % 45);
        std::string mantissa;
        for (int k = 0; k < digits; ++k) mantissa += static_cast<char>('0' + random() % 10);
        const int point = static_cast<int>(random() % (digits + 1));
        const int exponent = static_cast<int>(random() % 700) - 360;
        const std::string plain = mantissa + "e" + std::to_string(exponent);
        const std::string token = mantissa.substr(0, point) + "." + mantissa.substr(point) + "E" +
                                  std::to_string(exponent + (digits - point));
        double expected = 0;
        const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), expected);
        if (r.ec == std::errc::result_out_of_range) {
            // Out of range either way: a large exponent overflows, a small one gives zero.
            if (exponent + digits > 0) {
                cases.push_back({token, 0, 64});
            } else {
                cases.push_back({token, 0});
            }
        } else {
            cases.push_back({token, bits(expected)});
        }
    }
    check(cases);
}

}  // namespace

namespace {

// The digits of `digits` with the point `point` places from the right written at another
// place chosen by `random`, the exponent making up for it, and an E or D letter.
std::string placed(const std::string& digits, int point, std::mt19937_64& random, std::string& reference) {
    const int size = static_cast<int>(digits.size());
    const int at = static_cast<int>(random() % static_cast<std::uint64_t>(size + 1));
    const int exponent = (size - point) - at;
    const std::string body = digits.substr(0, at) + "." + digits.substr(at);
    const std::string letter = random() % 2 == 0 ? "E" : "D";
    reference = body + "E" + std::to_string(exponent);
    return body + letter + std::to_string(exponent);
}

__extension__ typedef unsigned __int128 U128;

std::string decimal(U128 v) {
    std::string out;
    do {
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    return out;
}

double exact_reading(const std::string& text) {
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

}  // namespace

// Mantissas of 16 to 19 digits and longer ones near the points halfway between two doubles,
// where a conversion that rounds even one of them wrongly shows: the halfway points themselves
// (ties to even), and the same digits followed by more digits just above and just below them.
TEST_F(ReaderReals, AgreesWithExactConversionAtHalfwayPoints) {
    std::mt19937_64 random(77031);
    std::vector<RealCase> cases;
    auto add = [&](const std::string& digits, int point) {
        std::string reference;
        const std::string token = placed(digits, point, random, reference);
        const bool negative = random() % 2 == 0;
        const std::uint64_t b = bits(exact_reading(reference));
        cases.push_back({(negative ? "-" : "") + token, negative ? b | kNegativeZero : b});
    };
    for (int i = 0; i < 4000; ++i) {
        // A halfway point: between integers from 2^53 to 2^100 (t = 0), or t binary places
        // behind the point of a number below 2^53, which take t decimal places ending in 5.
        const int t = i % 10;
        const int top = t == 0 ? 53 + static_cast<int>(random() % 48) : 53 - t;
        const double low = std::ldexp(1.0 + static_cast<double>(random() % (1u << 30)) / (1u << 30), top);
        const double gap = std::nextafter(low, 2 * low) - low;
        std::string tie;
        std::string below;
        std::string above;
        if (t == 0) {
            const U128 mid = static_cast<U128>(low) + static_cast<U128>(gap / 2);
            tie = decimal(mid);
            below = decimal(mid - 1);
            above = decimal(mid + 1);
        } else {
            std::uint64_t fives = 1;
            for (int k = 0; k < t; ++k) fives *= 5;
            const auto whole = static_cast<std::uint64_t>(low);
            const auto units = static_cast<std::uint64_t>(std::ldexp(low - static_cast<double>(whole) + gap / 2, t));
            std::string fraction = std::to_string(units * fives);
            fraction.insert(0, static_cast<std::size_t>(t) - fraction.size(), '0');
            tie = std::to_string(whole) + fraction;  // ends in 5
            below = tie;
            below.back() = '4';
            above = tie;
            above.back() = '6';
        }
        add(tie, t);
        add(below, t);
        add(above, t);
        add(tie + "0000000", t + 7);
        // Just above and just below the tie, by digits inside and beyond the first 19.
        for (int z = 1; z <= 8; ++z) {
            add(tie + std::string(static_cast<std::size_t>(z - 1), '0') + "1", t + z);
            add(below + std::string(static_cast<std::size_t>(z), '9'), t + z);
        }
    }
    // Random mantissas of every length up to 40 digits with exponents around the exact range.
    for (int i = 0; i < 6000; ++i) {
        const int size = 1 + static_cast<int>(random() % 40);
        std::string digits;
        for (int k = 0; k < size; ++k) digits += static_cast<char>('0' + random() % 10);
        if (digits[0] == '0') digits[0] = '7';
        const int point = static_cast<int>(random() % static_cast<std::uint64_t>(size + 1)) -
                          static_cast<int>(random() % 25);
        add(digits, point);
    }
    check(cases);
}

namespace {

// Writes the digits of `digits`, scaled by ten to `exponent`, with `zeros` leading zeros, the
// point `point` places behind the first digit (0: in front of it, -z: behind z leading zeros,
// beyond the digits: trailing zeros fill the gap) and an exponent that keeps the value.
std::string written(const std::string& digits, int exponent, int zeros, int point) {
    std::string body = std::string(static_cast<std::size_t>(zeros), '0') + digits;
    const int at = zeros + point;
    const int filled = at > static_cast<int>(body.size()) ? at - static_cast<int>(body.size()) : 0;
    body.append(static_cast<std::size_t>(filled), '0');
    const int shown = exponent - filled + (static_cast<int>(body.size()) - at);
    body.insert(static_cast<std::size_t>(at), ".");
    return body + "E" + std::to_string(shown);
}

}  // namespace

// Mantissas of 20 to 120 digits whose rounding only the digits behind the 19th decide: the
// midpoint 2^53 + 1 followed by zeros (ties to even) or by one nonzero digit at any place up to
// 100 digits behind (rounds up), and the digits just below a midpoint. Each is written with
// the point anywhere (among the first eight bytes, behind them, in front of the digits, among
// leading zeros), with leading zeros, and with either sign, and reads as the exact library
// conversion of the same digits.
TEST_F(ReaderReals, LongMantissasRoundByTheirLastDigits) {
    std::vector<RealCase> cases;
    const std::string tie = "9007199254740993";  // 2^53 + 1, between 2^53 and 2^53 + 2
    std::vector<std::string> mantissas;
    for (int length = 20; length <= 40; ++length) mantissas.push_back(tie + std::string(static_cast<std::size_t>(length) - tie.size(), '0'));
    mantissas.push_back(tie + std::string(104, '0'));
    for (int behind = 1; behind <= 104; ++behind) {
        mantissas.push_back(tie + std::string(static_cast<std::size_t>(behind) - 1, '0') + "1");
        mantissas.push_back(tie + std::string(static_cast<std::size_t>(behind) - 1, '0') + "1" + std::string(5, '0'));
        mantissas.push_back("9007199254740992" + std::string(static_cast<std::size_t>(behind), '9'));
    }
    // 1 + 2^-53 exactly, and the same digits just above and below it.
    const std::string one_tie = "100000000000000011102230246251565404236316680908203125";
    mantissas.push_back(one_tie);
    mantissas.push_back(one_tie.substr(0, one_tie.size() - 1) + "6");
    mantissas.push_back(one_tie.substr(0, one_tie.size() - 1) + "4");
    mantissas.push_back(one_tie + "0000000000000000000000000001");
    int round = 0;
    // 2^-1075, the midpoint between zero and the smallest subnormal, has 752 significant
    // digits: five times those of 2^-1074. Zeros behind it tie to the even zero; a nonzero
    // digit as far as the 850th rounds up, and one at the 1000th still does.
    std::string subnormal = text_of(std::bit_cast<double>(kSmallestSubnormal), std::chars_format::scientific, 800);
    subnormal = subnormal.substr(0, subnormal.find('e'));
    subnormal.erase(1, 1);  // the point
    while (subnormal.back() == '0') subnormal.pop_back();
    std::string half_subnormal;
    int carry = 0;
    for (auto it = subnormal.rbegin(); it != subnormal.rend(); ++it) {
        const int product = (*it - '0') * 5 + carry;
        half_subnormal.insert(half_subnormal.begin(), static_cast<char>('0' + product % 10));
        carry = product / 10;
    }
    if (carry != 0) half_subnormal.insert(half_subnormal.begin(), static_cast<char>('0' + carry));
    // 2^-1074 is subnormal's digits times ten to 1 - 324 - their count; half of it is five
    // times that divided by ten.
    const int scale = -324 - static_cast<int>(subnormal.size());
    for (const int behind : {0, 850, 1000}) {
        std::string digits = half_subnormal;
        if (behind != 0) digits += std::string(static_cast<std::size_t>(behind) - digits.size() - 1, '0') + "1";
        const std::uint64_t want = behind == 0 ? 0 : kSmallestSubnormal;
        const int exponent = scale - static_cast<int>(digits.size() - half_subnormal.size());
        for (const int point : {1, 3, 0}) {
            cases.push_back({written(digits, exponent, 0, point), want});
            cases.push_back({"-" + written(digits, exponent, 0, point), want | kNegativeZero});
        }
    }
    for (const std::string& digits : mantissas) {
        const int size = static_cast<int>(digits.size());
        for (const int exponent : {-size, -size + 1, -20, -5, 0, 7, 290 - size, -300}) {
            const std::string reference = digits + "e" + std::to_string(exponent);
            const std::uint64_t want = bits(exact_reading(reference));
            for (const int point : {1, 2, 4, 7, 8, 12, 18, 19, 20, 25, 0, -2, size, size + 3}) {
                for (const int zeros : {0, 1}) {
                    if (point < 0 && zeros == 0) continue;
                    const bool negative = (round++ % 3) == 0;
                    const std::string token = written(digits, exponent, point < 0 ? 3 : zeros, point);
                    cases.push_back({(negative ? "-" : "") + token, negative ? want | kNegativeZero : want});
                }
            }
        }
    }
    check(cases);
}
