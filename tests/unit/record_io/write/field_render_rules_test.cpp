// The field renderers against fields built here from the rules of each field, independently of
// the renderers' own paths: the exponent field from the exact decimal value std::to_chars
// gives, laid out digit by digit; the integer field from the decimal digits of the magnitude;
// the character field by its justification. Many widths and digit counts, the renderers of a
// fixed width as well as the general ones, with subnormals flushed as in the run.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/float_control.h"
#include "record_io/write/field_render.h"
#include "support/field_rules.h"
#include "support/render_field.h"

namespace {

using test_support::render_field;
using test_support::rule_exponent;
using test_support::rule_integer;

// The run's mode for the scope; the previous mode comes back at the end.
class SubnormalFlush {
public:
    SubnormalFlush() { platform::set_subnormal_flush(); }

private:
    platform::ExactSubnormals restore_;
};

std::string exponent(double value, std::uint32_t width, std::uint32_t d) {
    return render_field(width, [&](char* out) { record_io::render_exponent(value, width, d, out); });
}
std::string exponent(float value, std::uint32_t width, std::uint32_t d) {
    return render_field(width, [&](char* out) { record_io::render_exponent(value, width, d, out); });
}
template <typename Real>
std::string mesh_field(Real value) {
    return render_field(10, [&](char* out) { record_io::render_exponent_10_4(value, out); });
}

// Values of every kind: random bit patterns of every binary exponent, both zeros, subnormals,
// the extremes, NaNs and infinities, powers of ten and the d-digit midpoints around them with
// their neighbours.
std::vector<double> interesting_doubles(std::mt19937_64& random) {
    std::vector<double> values;
    for (std::uint64_t biased = 0; biased <= 0x7ff; ++biased) {
        for (int i = 0; i < 4; ++i) values.push_back(std::bit_cast<double>((random() & 1) << 63 | biased << 52 | random() >> 12));
    }
    for (const std::uint64_t bits :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{0x000fffffffffffff},
          std::uint64_t{0x0010000000000000}, std::uint64_t{0x7fefffffffffffff}, std::uint64_t{0x7ff0000000000000},
          std::uint64_t{0x7ff8000000000000}, std::uint64_t{0x7ff0000000000001}}) {
        values.push_back(std::bit_cast<double>(bits));
        values.push_back(std::bit_cast<double>(bits | std::uint64_t{1} << 63));
    }
    platform::ExactSubnormals exact;
    const auto around = [&values](double centre) {
        double v = centre;
        for (int step = 0; step < 3; ++step) v = std::nextafter(v, 0.0);
        for (int step = 0; step < 7; ++step, v = std::nextafter(v, INFINITY)) {
            values.push_back(v);
            values.push_back(-v);
        }
    };
    // The nearest double of a decimal text, subnormals included.
    const auto nearest = [](const std::string& text) { return std::strtod(text.c_str(), nullptr); };
    for (int e = -320; e <= 308; ++e) {
        for (const char* mantissa : {"1", "9.99995", "9.5", "1.00005"}) around(nearest(mantissa + ("e" + std::to_string(e))));
    }
    for (int i = 0; i < 3000; ++i) {
        // D1..Dj5 × 10^e for j from 1 to 17: a midpoint between two j-digit results.
        const int j = 1 + static_cast<int>(random() % 17);
        std::string text = std::to_string(1 + random() % 9);
        for (int n = 1; n < j; ++n) text += static_cast<char>('0' + random() % 10);
        text += "5e" + std::to_string(static_cast<int>(random() % 600) - 300);
        around(nearest(text));
    }
    return values;
}

TEST(ExponentFieldRules, MeshFieldOfEveryKindOfValue) {
    std::mt19937_64 random(7001);
    const std::vector<double> values = interesting_doubles(random);
    SubnormalFlush mode;
    for (const double value : values) {
        const std::string expected = rule_exponent(value, 10, 4);
        ASSERT_EQ(mesh_field(value), expected) << std::hexfloat << value;
        ASSERT_EQ(exponent(value, 10, 4), expected) << std::hexfloat << value;
    }
}

TEST(ExponentFieldRules, OtherWidthsAndDigitCounts) {
    std::mt19937_64 random(7002);
    const std::vector<double> values = interesting_doubles(random);
    SubnormalFlush mode;
    for (const double value : values) {
        for (int n = 0; n < 6; ++n) {
            const auto d = static_cast<std::uint32_t>(1 + random() % 24);
            const auto width = static_cast<std::uint32_t>(random() % (d + 12));
            ASSERT_EQ(exponent(value, width, d), rule_exponent(value, width, d))
                << std::hexfloat << value << " width " << width << " d " << d;
        }
    }
    // Long fields: more digits than the exact value has, and far wider fields than the body.
    for (const double value : {0.1, -1.0 / 3, 5e-324, -1.7976931348623157e308, 2.2250738585072009e-308, 0.0}) {
        for (const std::uint32_t d : {25u, 60u, 200u, 767u, 800u, 1200u}) {
            for (const std::uint32_t width : {d + 5, d + 6, d + 7, d + 40}) {
                ASSERT_EQ(exponent(value, width, d), rule_exponent(value, width, d))
                    << std::hexfloat << value << " width " << width << " d " << d;
            }
        }
    }
}

// Rounding decided at the digit count it is about: next to the midpoints between two d-digit
// results, on exact ties, and next to the powers of ten, for every d the faster paths take
// and beyond.
TEST(ExponentFieldRules, NextToMidpointsTiesAndPowersOfTenAtTheirDigitCount) {
    std::mt19937_64 random(7005);
    struct Probe {
        double value;
        std::uint32_t d;
    };
    std::vector<Probe> probes;
    {
        platform::ExactSubnormals exact;
        const auto around = [&probes](double centre, std::uint32_t d) {
            double v = centre;
            for (int step = 0; step < 3; ++step) v = std::nextafter(v, 0.0);
            for (int step = 0; step < 7; ++step, v = std::nextafter(v, INFINITY)) probes.push_back({v, d});
        };
        for (int i = 0; i < 30000; ++i) {
            const auto d = static_cast<std::uint32_t>(1 + random() % 20);
            std::string text = std::to_string(1 + random() % 9);
            for (std::uint32_t n = 1; n < d; ++n) text += static_cast<char>('0' + random() % 10);
            const int e = i % 2 == 0 ? static_cast<int>(random() % 60) - 30 : static_cast<int>(random() % 640) - 330;
            text += "5e" + std::to_string(e);
            around(std::strtod(text.c_str(), nullptr), d);
        }
        // Exact ties: odd m × 2^-j ends in the digit 5; d one below its digit count.
        for (int i = 0; i < 30000; ++i) {
            const std::uint64_t m = (random() >> (11 + random() % 40)) | 1;
            const int j = 1 + static_cast<int>(random() % 40);
            const double value = std::ldexp(static_cast<double>(m), -j);
            char text[400];
            const auto converted = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 80);
            const std::string digits(text, converted.ptr);
            const std::string mantissa = digits.substr(0, 1) + digits.substr(2, digits.find('e') - 2);
            const auto significant = static_cast<std::uint32_t>(mantissa.find_last_not_of('0') + 1);
            if (significant >= 2) probes.push_back({value, significant - 1});
            // The tie one decade up or down: the same digits.
            if (significant >= 2) probes.push_back({value * 8, static_cast<std::uint32_t>(significant)});
        }
        for (int e = -323; e <= 308; ++e) {
            for (std::uint32_t d = 1; d <= 20; ++d) around(std::strtod(("1e" + std::to_string(e)).c_str(), nullptr), d);
        }
    }
    SubnormalFlush mode;
    for (const Probe& p : probes) {
        for (const std::uint32_t width : {p.d + 5, p.d + 6, p.d + 7}) {
            ASSERT_EQ(exponent(p.value, width, p.d), rule_exponent(p.value, width, p.d))
                << std::hexfloat << p.value << " width " << width << " d " << p.d;
            ASSERT_EQ(exponent(-p.value, width, p.d), rule_exponent(-p.value, width, p.d))
                << std::hexfloat << -p.value << " width " << width << " d " << p.d;
        }
        if (p.d == 4) {
            ASSERT_EQ(mesh_field(p.value), rule_exponent(p.value, 10, 4)) << std::hexfloat << p.value;
        }
    }
}

// The float's value held in 64 bits, from its bits. Under the flush mode a subnormal float is
// read as zero when it is widened (and a compiler may move the widening out of any scope that
// clears the mode), but it is a normal double: built from its mantissa, no mode touches it.
double widened(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    if ((bits & 0x7f800000u) != 0) return static_cast<double>(value);  // normal, infinite or NaN
    const double magnitude = std::ldexp(static_cast<double>(bits & 0x007fffffu), -149);
    return (bits >> 31) != 0 ? -magnitude : magnitude;
}

TEST(ExponentFieldRules, FloatsAsTheSameValueHeldIn64Bits) {
    std::mt19937_64 random(7003);
    std::vector<std::uint32_t> patterns = {0u, 0x80000000u, 1u, 0x80000001u, 0x007fffffu, 0x00800000u, 0x7f7fffffu,
                                           0xff7fffffu, 0x7f800000u, 0xff800000u, 0x7fc00000u, 0x7f800001u};
    for (int i = 0; i < 200000; ++i) patterns.push_back(static_cast<std::uint32_t>(random()));
    // Every float exponent with a few mantissas.
    for (std::uint32_t biased = 0; biased <= 0xff; ++biased) {
        for (int i = 0; i < 8; ++i) patterns.push_back(static_cast<std::uint32_t>(random() & 0x807fffff) | biased << 23);
    }
    SubnormalFlush mode;
    for (const std::uint32_t bits : patterns) {
        const float value = std::bit_cast<float>(bits);
        const double same = widened(value);
        ASSERT_EQ(mesh_field(value), rule_exponent(same, 10, 4)) << std::hexfloat << same;
        const auto d = static_cast<std::uint32_t>(1 + random() % 12);
        const auto width = static_cast<std::uint32_t>(random() % (d + 10));
        ASSERT_EQ(exponent(value, width, d), rule_exponent(same, width, d))
            << std::hexfloat << same << " width " << width << " d " << d;
    }
}

std::string integer_field(std::int32_t value, std::uint32_t width, std::uint32_t m) {
    return render_field(width, [&](char* out) { record_io::render_integer(value, width, m, out); });
}
std::string integer_field_by_width(std::int32_t value, std::uint32_t width, std::uint32_t m) {
    const auto render = record_io::integer_renderer(width, m);
    return render_field(width, [&](char* out) { render(value, width, m, out); });
}

TEST(IntegerFieldRules, EveryWidthAndMinimumDigitCount) {
    std::mt19937_64 random(7004);
    std::vector<std::int32_t> values = {0,       1,        -1,        7,         9,          10,         -10,
                                        99,      100,      -99,       -100,      999,        1000,       -9999,
                                        99999,   100000,   -99999,    359999,    360000,     999999,     1000000,
                                        4665599, 4665600,  -4665600,  999999999, 1000000000, -999999999, -1000000000,
                                        2147483647, -2147483647, -2147483647 - 1};
    for (int i = 0; i < 2000; ++i) {
        const auto bits = static_cast<std::uint32_t>(random());
        values.push_back(static_cast<std::int32_t>(bits >> (random() % 32)));
        values.push_back(-static_cast<std::int32_t>(bits >> (1 + random() % 31)));
    }
    for (const std::int32_t value : values) {
        for (std::uint32_t width = 0; width <= 24; ++width) {
            for (const std::uint32_t m : {0u, 1u, 2u, 3u, 5u, 10u, 11u, 12u, 16u, 17u, 20u, 24u, 25u}) {
                const std::string expected = rule_integer(value, width, m);
                ASSERT_EQ(integer_field(value, width, m), expected) << value << " width " << width << " m " << m;
                ASSERT_EQ(integer_field_by_width(value, width, m), expected)
                    << value << " width " << width << " m " << m;
            }
        }
    }
}

std::string character_field(std::string_view text, std::uint32_t width) {
    return render_field(width, [&](char* out) { record_io::render_character(text, width, out); });
}
std::string character_field_by_width(std::string_view text, std::uint32_t width) {
    const auto render = record_io::character_renderer(width);
    return render_field(width, [&](char* out) { render(text, width, out); });
}

TEST(CharacterFieldRules, ShorterLongerAndEmptyTexts) {
    const std::string source = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz";
    for (std::size_t n = 0; n <= source.size(); ++n) {
        const std::string_view text(source.data(), n);
        for (std::uint32_t width = 0; width <= 70; ++width) {
            const std::string expected =
                width > n ? std::string(width - n, ' ') + std::string(text) : std::string(text.substr(0, width));
            ASSERT_EQ(character_field(text, width), expected) << n << " in " << width;
            ASSERT_EQ(character_field_by_width(text, width), expected) << n << " in " << width;
        }
    }
}

}  // namespace
