/*
 * Runs element and connection lines through ValuesCheck and compares what it reports, then tests
 * the text form of the reported values. Each row of a case table becomes a LineValues and goes to
 * a new check; its findings are collected kind by kind and matched with the row, along with the
 * resulting status. The table is run twice, with subnormals flushed and without, and must give the
 * same findings. A further test feeds more bad lines than the check lists, and the last one reads
 * random values back from their text.
 */
#include "convert/values_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/float_control.h"

namespace {

using convert::LineValues;
using convert::ValueField;
using convert::ValueFinding;

double from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Built from their bits: arithmetic in the flush mode would make zeros of them.
const double kNegativeSubnormal = from_bits(0x800FFFFFFFFFFFFF);
// The other end of the negative subnormals: only the sign and the lowest bit are set.
const double kSmallestNegativeSubnormal = from_bits(0x8000000000000001);
const double kPositiveSubnormal = from_bits(0x0000000000000001);
// The next double below kNegativeSubnormal, and so the first negative value that has to be
// reported.
const double kNegativeSmallestNormal = -std::numeric_limits<double>::min();
// One step above the largest allowed cosine, 1 + 2^-52. The table below copies these constants
// when it is initialized, so they must be defined before it.
const double kAboveOne = std::nextafter(1.0, 2.0);
const double kBelowMinusOne = std::nextafter(-1.0, -2.0);

struct Found {
    ValueFinding kind;
    ValueField field;
    double value;
};

// An element row gives five reals and a connection row four, in the order of LineValues::reals.
struct LineCase {
    const char* what;
    bool connection;
    std::vector<double> reals;
    std::vector<Found> found;  // in the order of the kinds, then of the fields
};

// The rows fix which kind wins when several could apply: minus infinity and a negative NaN are
// reported as not finite, never as negative, and an infinite cosine is not also out of range. A
// subnormal counts as zero, so two subnormal distances make both distances zero, while a NaN
// beside a zero does not. Cosines of exactly 1 and -1 pass.
const LineCase kLineCases[] = {
    {"clean element", false, {1, 2, -3, -4, -5}, {}},
    {"zeros and subnormals are zeros", false, {-0.0, kNegativeSubnormal, 0, 0, 0}, {}},
    {"smallest negative subnormal", false, {kSmallestNegativeSubnormal, 1, 0, 0, 0}, {}},
    {"smallest negative normal", false, {kNegativeSmallestNormal, 1, 0, 0, 0},
     {{ValueFinding::NegativeElementValue, ValueField::Volume, kNegativeSmallestNormal}}},
    {"negative area", false, {1, -2, 0, 0, 0}, {{ValueFinding::NegativeElementValue, ValueField::HeatExchangeArea, -2}}},
    {"not finite only", false, {-kInf, kNaN, 0, kInf, 0},
     {{ValueFinding::ElementValueNotFinite, ValueField::Volume, -kInf},
      {ValueFinding::ElementValueNotFinite, ValueField::HeatExchangeArea, kNaN},
      {ValueFinding::ElementValueNotFinite, ValueField::YCoordinate, kInf}}},
    {"negative NaN is not negative", false, {-kNaN, 1, 0, 0, 0},
     {{ValueFinding::ElementValueNotFinite, ValueField::Volume, -kNaN}}},
    {"clean connection", true, {1, 0, 0, -1}, {}},
    {"one distance zero, edges of the cosine", true, {-0.0, 2, -0.0, 1}, {}},
    {"both distances subnormal", true, {kPositiveSubnormal, kNegativeSubnormal, 1, 0},
     {{ValueFinding::BothDistancesZero, ValueField::FirstDistance, 0}}},
    {"negative distances and area", true, {-1, -2, -3, 0.5},
     {{ValueFinding::NegativeConnectionValue, ValueField::FirstDistance, -1},
      {ValueFinding::NegativeConnectionValue, ValueField::SecondDistance, -2},
      {ValueFinding::NegativeConnectionValue, ValueField::InterfaceArea, -3}}},
    {"cosine just above 1", true, {1, 1, 1, kAboveOne}, {{ValueFinding::CosineOutOfRange, ValueField::Cosine, kAboveOne}}},
    {"cosine just below -1", true, {1, 1, 1, kBelowMinusOne},
     {{ValueFinding::CosineOutOfRange, ValueField::Cosine, kBelowMinusOne}}},
    {"cosine not finite", true, {0, 1, 1, -kInf}, {{ValueFinding::ConnectionValueNotFinite, ValueField::Cosine, -kInf}}},
    {"a not finite distance and a zero one", true, {kNaN, 0, 1, 0},
     {{ValueFinding::ConnectionValueNotFinite, ValueField::FirstDistance, kNaN}}},
};

LineValues line_of(const LineCase& c) {
    LineValues values{};
    values.integers[0] = 1;
    values.integers[1] = 2;
    for (std::size_t i = 0; i < c.reals.size(); ++i) values.reals[i] = c.reals[i];
    // An arbitrary line number that expect_findings looks for in every finding.
    values.line = 7;
    return values;
}

// Takes a new check for each case, because findings and status build up over the lines a check is
// given.
void expect_findings(const LineCase& c) {
    convert::ValuesCheck check(convert::NameRange::Standard);
    const LineValues values = line_of(c);
    if (c.connection) {
        check.connection(values);
    } else {
        check.element(values);
    }
    std::vector<Found> got;
    for (std::size_t k = 0; k < convert::kValueFindingKinds; ++k) {
        const auto& kind = check.findings(static_cast<ValueFinding>(k));
        // total can exceed what is listed, as the thirty-line test below shows. Indexing up to it
        // works here because one line has at most five values to report.
        for (std::size_t i = 0; i < kind.total; ++i) {
            got.push_back({static_cast<ValueFinding>(k), kind.listed[i].field, kind.listed[i].value});
            EXPECT_EQ(kind.listed[i].line, 7u) << c.what;
        }
    }
    // Stops here on a mismatch, since the loop below indexes both lists by the same i. It leaves
    // only this function; the calling test goes on to its next row.
    ASSERT_EQ(got.size(), c.found.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, c.found[i].kind) << c.what << " #" << i;
        // This finding concerns two fields at once, so only its kind is compared.
        if (got[i].kind == ValueFinding::BothDistancesZero) continue;
        EXPECT_EQ(got[i].field, c.found[i].field) << c.what << " #" << i;
        // Compared as bits because a NaN is unequal even to itself, and == would not tell -0.0
        // from 0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got[i].value), std::bit_cast<std::uint64_t>(c.found[i].value))
            << c.what << " #" << i;
    }
    // The expected findings are in the order of the kinds, so the first one gives the status; a
    // line without findings gives 0.
    const int status = c.found.empty() ? 0 : convert::kValueFindingNumbers[static_cast<std::size_t>(c.found[0].kind)];
    EXPECT_EQ(check.status(), status) << c.what;
}

// The same findings whether the processor flushes subnormals (as in the conversion) or not:
// the values are judged by their bits.
TEST(ValuesCheck, JudgesEachValueByItsBitsInEitherMode) {
    {
        platform::ExactSubnormals restore;
        platform::set_subnormal_flush();
        // If the flush mode were not on, this pass would only repeat the exact one below and prove
        // nothing about the mode.
        ASSERT_TRUE(platform::subnormal_flush_active());
        for (const auto& c : kLineCases) expect_findings(c);
    }
    platform::ExactSubnormals exact;
    for (const auto& c : kLineCases) expect_findings(c);
}

TEST(ValuesCheck, ListsTwentyOfAKindAndCountsThemAll) {
    convert::ValuesCheck check(convert::NameRange::Standard);
    LineValues values{};
    for (int i = 0; i < 30; ++i) {
        values.integers[0] = i;
        values.reals[0] = -1.0 - i;
        values.reals[1] = 1;
        values.line = 3 + static_cast<std::uint64_t>(i);
        check.element(values);
    }
    const auto& kind = check.findings(ValueFinding::NegativeElementValue);
    EXPECT_EQ(kind.total, 30u);
    // The listed findings are the first ones met, in order; later lines only raise the total.
    for (std::size_t i = 0; i < convert::ValuesCheck::kListed; ++i) {
        EXPECT_EQ(kind.listed[i].number, static_cast<std::int32_t>(i));
        EXPECT_EQ(kind.listed[i].line, 3 + i);
        EXPECT_EQ(kind.listed[i].value, -1.0 - static_cast<double>(i));
    }
    EXPECT_EQ(check.status(), 108);
}

// Copies the text into a string before the local buffer it may point into goes away. The longest
// value tested below, minus the largest double, takes 24 characters.
std::string text_of(double value) {
    std::array<char, 32> buffer;
    return std::string(convert::value_text(value, buffer));
}

TEST(ValuesCheck, ValueTextIsTheShortestThatReadsBack) {
    platform::ExactSubnormals restore;
    platform::set_subnormal_flush();
    EXPECT_EQ(text_of(-0.1), "-0.1");
    EXPECT_EQ(text_of(-1500), "-1500");
    EXPECT_EQ(text_of(kAboveOne), "1.0000000000000002");
    EXPECT_EQ(text_of(-1e300), "-1e+300");
    EXPECT_EQ(text_of(-std::numeric_limits<double>::max()), "-1.7976931348623157e+308");
    EXPECT_EQ(text_of(kInf), "Infinity");
    EXPECT_EQ(text_of(-kInf), "-Infinity");
    EXPECT_EQ(text_of(kNaN), "NaN");
    EXPECT_EQ(text_of(-kNaN), "NaN");
    // Any normal value: the text reads back bit for bit, and no shorter text would.
    std::mt19937_64 random(29);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = random();
        const double value = from_bits(bits);
        // Random bits also form zeros, subnormals, infinities and NaNs, for which reading back bit
        // for bit is not asked.
        if (convert::classify(value) == convert::RealClass::Zero ||
            convert::classify(value) == convert::RealClass::NotFinite)
            continue;
        const std::string text = text_of(value);
        double back = 0;
        ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), back).ec, std::errc()) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), bits) << text;
        // An integer written out in full may carry more digits than reading it back needs, so its
        // length is compared instead of its digit count: -1500 takes 5 characters, -1.5e+03 takes
        // 8.
        if (text.find_first_of(".e") == std::string::npos) {
            // An integer written out: no exponent form is shorter.
            char exponent_form[40];
            const auto end = std::to_chars(exponent_form, exponent_form + sizeof exponent_form, value,
                                           std::chars_format::scientific)
                                 .ptr;
            ASSERT_GE(end - exponent_form, static_cast<std::ptrdiff_t>(text.size())) << text;
            continue;
        }
        // Reduces the text to its significant digits by dropping exponent, sign, point and outer
        // zeros; 0.00123 leaves 123.
        std::string digits = text.substr(0, text.find('e'));
        std::erase_if(digits, [](char c) { return c == '-' || c == '.'; });
        digits.erase(0, digits.find_first_not_of('0'));
        digits.erase(digits.find_last_not_of('0') + 1);
        // A single digit cannot be shortened, and the precision below would become -1.
        if (digits.size() < 2) continue;
        char shorter[40];
        const auto end = std::to_chars(shorter, shorter + sizeof shorter, value, std::chars_format::scientific,
                                       static_cast<int>(digits.size()) - 2)
                             .ptr;
        ASSERT_EQ(std::from_chars(shorter, end, back).ec, std::errc());
        // Rounded to one digit fewer, the value must read back as a different double, which shows
        // that the last digit was needed.
        ASSERT_NE(std::bit_cast<std::uint64_t>(back), bits) << text << " " << std::string(shorter, end);
    }
}

}  // namespace
