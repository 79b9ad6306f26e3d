#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "platform/float_control.h"
#include "record_io/write/exponent_digits.h"
#include "record_io/write/field_render.h"
#include "support/render_field.h"

namespace {

using test_support::render_field;

template <typename Value>
std::string exponent(Value value, std::uint32_t width, std::uint32_t d) {
    return render_field(width, [&](char* out) { record_io::render_exponent(value, width, d, out); });
}

// The MESH field through its own fast path.
template <typename Value>
std::string mesh_field(Value value) {
    return render_field(10, [&](char* out) { record_io::render_exponent_10_4(value, out); });
}

// The run's mode for the lifetime of the scope: subnormals flushed and read as zero. The
// previous mode comes back at the end.
class SubnormalFlush {
public:
    SubnormalFlush() { platform::set_subnormal_flush(); }

private:
    platform::ExactSubnormals restore_;  // saves the mode before the flush is set
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
    double value;
    const char* field;
};

// The MESH field: width 10, four digits.
const Case kMeshFieldCases[] = {
    {1.0, "0.1000E+01"},
    {-1.0, "-.1000E+01"},
    {0.0, "0.0000E+00"},
    {-0.0, "0.0000E+00"},
    {0.5, "0.5000E+00"},
    {123.456, "0.1235E+03"},
    {-0.000123456, "-.1235E-03"},
    {1.0e10, "0.1000E+11"},
    {1.0e-100, "0.1000E-99"},
    {9.87654e99, "0.9877+100"},
    {1.0e100, "0.1000+101"},
    {-1.0e100, "-.1000+101"},
    {2.5e-101, "0.2500-100"},
    {-2.5e-101, "-.2500-100"},
    {1.7976931348623157e308, "0.1798+309"},
    {-1.7976931348623157e308, "-.1798+309"},
    {1.0e3, "0.1000E+04"},
    {-3.25, "-.3250E+01"},
    {9.9994e-1, "0.9999E+00"},
    {1.0e99, "0.1000+100"},   // the exponent crosses into three digits exactly at 10^99
    {9.9e98, "0.9900E+99"},
    {kNaN, "       NaN"},
    {-kNaN, "       NaN"},  // a NaN shows no sign
    {kInf, "  Infinity"},
    {-kInf, " -Infinity"},
};

TEST(RenderExponent, MeshFieldTable) {
    for (const auto& c : kMeshFieldCases) {
        EXPECT_EQ(exponent(c.value, 10, 4), c.field) << c.value;
        EXPECT_EQ(mesh_field(c.value), c.field) << c.value;
    }
}

// Exact half-way magnitudes keep the even digit; constants that only look half-way round by
// their stored value; rounding that carries out of the first digit raises the exponent.
TEST(RenderExponent, RoundsTheStoredValueTiesToEvenWithCarry) {
    const Case cases[] = {
        {12345.0, "0.1234E+05"},   {12355.0, "0.1236E+05"},   {-12345.0, "-.1234E+05"},
        {1.0625, "0.1062E+01"},    {1.0635, "0.1063E+01"},    {0.99995, "0.1000E+01"},
        {9.99995e99, "0.1000+101"}, {-0.99995, "-.1000E+01"}, {99995.0, "0.1000E+06"},
        {9.9996e-100, "0.1000E-98"}, {9.9995e-100, "0.9999E-99"}, {99985.0, "0.9998E+05"},  {0.5 + 0x1p-40, "0.5000E+00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exponent(c.value, 10, 4), c.field) << c.value;
        EXPECT_EQ(mesh_field(c.value), c.field) << c.value;
    }
}

struct WidthCase {
    double value;
    std::uint32_t width;
    std::uint32_t d;
    const char* field;
};

TEST(RenderExponent, OtherWidthsAndDigitCounts) {
    const WidthCase cases[] = {
        {1.0, 9, 4, ".1000E+01"},
        {-1.0, 9, 4, "*********"},
        {-1.0, 11, 4, "-0.1000E+01"},
        {1.0, 12, 4, "  0.1000E+01"},
        {-1.0, 13, 4, "  -0.1000E+01"},
        {1.0, 8, 4, "********"},
        {0.0, 9, 4, ".0000E+00"},
        {-0.0, 9, 4, ".0000E+00"},  // negative zero has no sign, so it fits like zero
        {1.0e100, 9, 4, ".1000+101"},
        {1.0, 7, 1, "0.1E+01"},
        {0.96, 7, 1, "0.1E+01"},
        {-0.94, 7, 1, "-.9E+00"},
        {12345.0, 11, 5, "0.12345E+05"},
        {0.1, 23, 17, "0.10000000000000001E+00"},
        {0.1, 36, 30, "0.100000000000000005551115123126E+00"},
        {0.96, 6, 0, "0.E+01"},
        {0.0, 5, 0, ".E+00"},
        {1.0, 10, UINT32_MAX, "**********"},  // d + 5 must not wrap around
        {1.0, 0, 4, ""},
        {kNaN, 3, 4, "NaN"},
        {kNaN, 2, 4, "**"},
        {kNaN, 0, 4, ""},
        {kInf, 8, 4, "Infinity"},
        {kInf, 7, 4, "    Inf"},
        {kInf, 3, 4, "Inf"},
        {kInf, 2, 4, "**"},
        {-kInf, 9, 4, "-Infinity"},
        {-kInf, 8, 4, "    -Inf"},
        {-kInf, 4, 4, "-Inf"},
        {-kInf, 3, 4, "***"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exponent(c.value, c.width, c.d), c.field) << c.value << " in " << c.width << " d " << c.d;
    }
}

TEST(RenderExponent, HugeFieldsHoldTheExactDecimalValue) {
    // 0.1 is stored as 0.1000000000000000055511151231257827021181583404541015625; asking for
    // more digits than that only appends zeros.
    const std::string exact = "1000000000000000055511151231257827021181583404541015625";
    const std::string field = exponent(0.1, 1006, 1000);
    EXPECT_EQ(field.substr(0, 2), "0.");
    EXPECT_EQ(field.substr(2, exact.size()), exact);
    EXPECT_EQ(field.substr(2 + exact.size(), 1000 - exact.size()), std::string(1000 - exact.size(), '0'));
    EXPECT_EQ(field.substr(1002), "E+00");

    EXPECT_EQ(exponent(-1.0, 100000, 4), std::string(100000 - 11, ' ') + "-0.1000E+01");
}

// The run renders with subnormals flushed; the fields must still show their exact values.
TEST(RenderExponent, SubnormalsUnderTheFlushMode) {
    const double smallest = std::numeric_limits<double>::denorm_min();
    const double largest_subnormal = std::bit_cast<double>(std::uint64_t{0x000fffffffffffff});
    SubnormalFlush mode;
    ASSERT_TRUE(platform::subnormal_flush_active());
    const WidthCase cases[] = {
        {smallest, 10, 4, "0.4941-323"},
        {-smallest, 10, 4, "-.4941-323"},
        {largest_subnormal, 10, 4, "0.2225-307"},
        {smallest, 46, 40, "0.4940656458412465441765687928682213723651-323"},
        {std::numeric_limits<double>::min(), 10, 4, "0.2225-307"},
        {-0.0, 10, 4, "0.0000E+00"},
        {0.0, 10, 4, "0.0000E+00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exponent(c.value, c.width, c.d), c.field) << c.value << " in " << c.width << " d " << c.d;
        if (c.width == 10 && c.d == 4) {
            EXPECT_EQ(mesh_field(c.value), c.field) << c.value;
        }
    }
    EXPECT_TRUE(platform::subnormal_flush_active()) << "the renderer must leave the run's mode in place";
}

// A 32-bit value gives the field of the same value held in 64 bits, not of a decimal
// constant that looks the same; subnormal floats included, under the flush mode.
TEST(RenderExponent, FloatsRenderTheirOwnStoredValue) {
    struct FloatCase {
        float value;
        double same_value;
        const char* field;
    } const cases[] = {
        {0.0f, 0.0, "0.0000E+00"},
        {-0.0f, -0.0, "0.0000E+00"},
        {1.0635f, 1.0635000467300415, "0.1064E+01"},
        {-2.5f, -2.5, "-.2500E+01"},
        {std::bit_cast<float>(std::uint32_t{1}), 0x1p-149, "0.1401E-44"},
        {std::bit_cast<float>(std::uint32_t{0x807fffff}), -0x0.fffffep-126, "-.1175E-37"},
        {std::numeric_limits<float>::max(), 0x1.fffffep127, "0.3403E+39"},
        {std::numeric_limits<float>::infinity(), kInf, "  Infinity"},
        {-std::numeric_limits<float>::infinity(), -kInf, " -Infinity"},
        {std::numeric_limits<float>::quiet_NaN(), kNaN, "       NaN"},
    };
    SubnormalFlush mode;
    for (const auto& c : cases) {
        EXPECT_EQ(exponent(c.value, 10, 4), c.field) << c.same_value;
        EXPECT_EQ(mesh_field(c.value), c.field) << c.same_value;
        EXPECT_EQ(exponent(c.value, 24, 18), exponent(c.same_value, 24, 18)) << c.same_value;
    }
}

// The integer path for moderate values must give exactly the digits of std::to_chars.
struct DigitsResult {
    int k;
    std::string digits;
    bool operator==(const DigitsResult&) const = default;
};

template <typename Digits>
DigitsResult digits_of(Digits digits, double magnitude, std::uint32_t d) {
    std::string out(d, '#');
    const int k = digits(magnitude, d, out.data());
    return {k, out};
}

void expect_same_digits(double magnitude, std::uint32_t d) {
    const auto fast = digits_of(record_io::exponent_digits, magnitude, d);
    const auto reference = digits_of(record_io::exponent_digits_by_to_chars, magnitude, d);
    EXPECT_EQ(fast, reference) << std::hexfloat << magnitude << " d " << d << " fast " << fast.digits << "e" << fast.k
                               << " reference " << reference.digits << "e" << reference.k;
}

TEST(ExponentDigits, IntegerPathMatchesToChars) {
    std::mt19937_64 random(20240611);
    SubnormalFlush mode;  // the integer path must not depend on the mode either
    // Every binary exponent from far below to far above the integer path's range.
    for (int exponent = -140; exponent <= 140; ++exponent) {
        for (int i = 0; i < 200; ++i) {
            const double value = std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52, exponent);
            expect_same_digits(value, static_cast<std::uint32_t>(1 + random() % 17));
        }
    }
    // Short decimals as an export writes them, near and on the rounding points.
    for (int i = 0; i < 100000; ++i) {
        const double mantissa = static_cast<double>(random() % 100000000);
        const double value = mantissa * std::pow(10.0, static_cast<int>(random() % 40) - 25);
        if (value != 0) expect_same_digits(value, static_cast<std::uint32_t>(1 + random() % 8));
    }
    // Exact ties: an odd m × 2^-j ends in the digit 5, so d one below its digit count is a tie.
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t m = (random() % (1u << 20)) | 1;
        const int j = 1 + static_cast<int>(random() % 30);
        const double value = std::ldexp(static_cast<double>(m), -j);
        const std::string exact = digits_of(record_io::exponent_digits_by_to_chars, value, 60).digits;
        const auto significant = exact.find_last_not_of('0') + 1;
        if (significant >= 2 && significant <= 18) expect_same_digits(value, static_cast<std::uint32_t>(significant - 1));
    }
    // The carry, the decade edges and the largest integer path values.
    for (double value : {0.99995, 9.9995, 99995.0, 9999.5, 1.0, 10.0, 1e16, 0x1p53, 0x1p53 - 1, 1e-24, 9.9999999e30,
                         0.1, 0x1.fffffffffffffp-1, 0x1.fffffffffffffp52}) {
        for (std::uint32_t d = 1; d <= 17; ++d) expect_same_digits(value, d);
    }
}

// Values next to the midpoints between two d-digit results, a few units in the last place
// away on either side: the scaled path must hand those it cannot decide to the exact paths.
TEST(ExponentDigits, NearMidpointsMatchToChars) {
    std::mt19937_64 random(20261220);
    SubnormalFlush mode;
    for (int i = 0; i < 20000; ++i) {
        const auto d = static_cast<std::uint32_t>(1 + random() % 9);
        // A midpoint (D1..Dd5 x 10^j), the nearest double to it and its neighbours.
        const double digits = static_cast<double>(random() % 900000000 + 100000000);
        const double midpoint = (std::floor(digits / std::pow(10.0, 9 - d)) + 0.5) *
                                std::pow(10.0, static_cast<int>(random() % 30) - 15);
        double value = midpoint;
        for (int step = 0; step < 3; ++step) value = std::nextafter(value, 0.0);
        for (int step = 0; step < 7; ++step, value = std::nextafter(value, INFINITY)) expect_same_digits(value, d);
    }
}

// The MESH field as std::to_chars gives it, taken apart and put together again: the
// reference for the fast path. Subnormals keep their value here.
std::string reference_mesh_field(double value) {
    platform::ExactSubnormals exact_mode;
    if (value == 0) return "0.0000E+00";
    char text[32];
    const auto converted = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, 3);
    const std::string scientific(text, converted.ptr);  // "D.DDDe+XX"
    const int k = std::stoi(scientific.substr(6)) + 1;
    const std::string magnitude = std::to_string(k < 0 ? -k : k);
    const std::string exponent_part = k >= -99 && k <= 99 ? std::string("E") + (k < 0 ? "-" : "+") +
                                                                (magnitude.size() < 2 ? "0" : "") + magnitude
                                                          : (k < 0 ? "-" : "+") + magnitude;
    return (std::signbit(value) ? "-." : "0.") + scientific.substr(0, 1) + scientific.substr(2, 3) + exponent_part;
}

void expect_reference_field(double value) {
    EXPECT_EQ(mesh_field(value), reference_mesh_field(value)) << std::hexfloat << value;
}

// The fast path of the MESH field against std::to_chars, under the run's flush mode: values
// of every decade, values a few units in the last place around the midpoints between two
// four-digit results and around the powers of ten, subnormals and floats.
TEST(RenderExponent, MeshFieldFastPathMatchesToChars) {
    std::mt19937_64 random(20261221);
    SubnormalFlush mode;
    // Every binary exponent, subnormals included (biased exponent 0), either sign.
    for (std::uint64_t biased = 0; biased < 0x7ff; ++biased) {
        for (int i = 0; i < 20; ++i) {
            const std::uint64_t sign = (random() & 1) << 63;
            expect_reference_field(std::bit_cast<double>(sign | biased << 52 | random() >> 12));
        }
    }
    for (int i = 0; i < 50000; ++i) {
        // The midpoint D1D2D3D4.5 x 10^j, the nearest double to it and its neighbours.
        const double midpoint =
            (static_cast<double>(random() % 9000 + 1000) + 0.5) * std::pow(10.0, static_cast<int>(random() % 50) - 30);
        double value = midpoint;
        for (int step = 0; step < 3; ++step) value = std::nextafter(value, 0.0);
        for (int step = 0; step < 7; ++step, value = std::nextafter(value, INFINITY)) expect_reference_field(value);
    }
    for (int e = -40; e <= 40; ++e) {
        double value = std::pow(10.0, e);
        for (int step = 0; step < 3; ++step) value = std::nextafter(value, 0.0);
        for (int step = 0; step < 7; ++step, value = std::nextafter(value, INFINITY)) expect_reference_field(value);
        // 9.9995 x 10^e: the carry into the next decade.
        value = 9.9995 * std::pow(10.0, e);
        for (int step = 0; step < 3; ++step) value = std::nextafter(value, 0.0);
        for (int step = 0; step < 7; ++step, value = std::nextafter(value, INFINITY)) expect_reference_field(value);
    }
    for (const std::uint64_t bits : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{0x0008000000000000},
                                     std::uint64_t{0x000fffffffffffff}, std::uint64_t{0x0010000000000000}}) {
        expect_reference_field(std::bit_cast<double>(bits));
        expect_reference_field(-std::bit_cast<double>(bits));
    }
    // Floats, subnormal ones included, give the field of the same value held in 64 bits.
    for (int i = 0; i < 100000; ++i) {
        const auto bits = static_cast<std::uint32_t>(random());
        const std::uint32_t biased = (bits >> 23) & 0xff;
        if (biased == 0xff) continue;
        const double mantissa = static_cast<double>((bits & 0x7fffff) | (biased != 0 ? 0x800000 : 0));
        const double magnitude = std::ldexp(mantissa, biased != 0 ? static_cast<int>(biased) - 150 : -149);
        EXPECT_EQ(mesh_field(std::bit_cast<float>(bits)), reference_mesh_field((bits >> 31) != 0 ? -magnitude : magnitude))
            << std::hexfloat << magnitude;
    }
}

// The decade of the scaled path comes from a comparison with a power of ten that is not
// exact below 1 and beyond 10^22: next to those powers it must still match std::to_chars.
TEST(ExponentDigits, NextToPowersOfTenMatchToChars) {
    SubnormalFlush mode;
    for (int e = -30; e <= 40; ++e) {
        double value = std::pow(10.0, e);
        for (int step = 0; step < 4; ++step) value = std::nextafter(value, 0.0);
        for (int step = 0; step < 9; ++step, value = std::nextafter(value, INFINITY)) {
            for (std::uint32_t d = 1; d <= 10; ++d) expect_same_digits(value, d);
        }
    }
}

}  // namespace
