// The MESH records rendered ahead through their compiled shapes are those of the general pass
// over the same plans, for element numbers across both name ranges and values that take the
// exponent field's rare paths, with subnormals flushed as in the run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "convert/mesh_layouts.h"
#include "convert/mesh_records.h"
#include "platform/float_control.h"

namespace {

using convert::LineValues;
using convert::NameRange;
using record_io::OutputItem;

// 9.99995e5 and 9.99994999e5 lie on either side of a rounding step, and 1e99 and 1e100 on either
// side of a third exponent digit.
const double kValues[] = {
    0.0, -0.0, 1.0, -2.5, 9.99995e5, 9.99994999e5, -9.99995e-5, 1e99, 1e100, -1e-99, 1e-100, 1e300, 1e-300,
    std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min() * 7,
    std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::nan(""),
};
// Holds the last number of each range and the one after it, so the same line can have a name in
// one range and none in the other.
const std::int32_t kNumbers[] = {-7, 0, 1, 99, 100, 105, 12345, 359999, 360000, 4665599, 4665600, 2147483647};
const std::int32_t kAttributes[] = {0, 1, 99, 100, -1, 99999, 100000, -2147483647 - 1};

LineValues line_of(std::mt19937& random) {
    const auto pick = [&random](const auto& table) { return table[random() % std::size(table)]; };
    LineValues values{};
    values.integers[0] = pick(kNumbers);
    // Serves as the second element number of a connection and as the integer column of an element,
    // hence the two tables.
    values.integers[1] = random() % 2 != 0 ? pick(kNumbers) : pick(kAttributes);
    values.integers[2] = pick(kAttributes);
    for (double& r : values.reals) r = pick(kValues);
    return values;
}

// The general pass over the items the conversion hands over for the record.
std::size_t general_element(const LineValues& values, NameRange range, const record_io::RecordPlan& plan,
                            std::span<char> out) {
    const convert::ElementLine line{values};
    const auto code = convert::element_code(line.number(), range);
    // 0 stands for no record, the same answer the test expects from render_element_ahead for a
    // nameless element.
    if (!code) return 0;
    // The callback's result, the rendered length, comes back through with_element_items. The item
    // array lives only inside the callback, so rendering has to finish there.
    return convert::with_element_items(line, *code, [&](const auto&... items) {
        const OutputItem general[] = {items...};
        return record_io::render_record(plan, general, out);
    });
}

std::size_t general_connection(const LineValues& values, NameRange range, const record_io::RecordPlan& plan,
                               std::span<char> out) {
    const convert::ConnectionLine line{values};
    const auto first = convert::element_code(line.first_number(), range);
    const auto second = convert::element_code(line.second_number(), range);
    // Both codes are needed before the items can be built, so one missing name gives length 0.
    if (!first || !second) return 0;
    return convert::with_connection_items(line, *first, *second, [&](const auto&... items) {
        const OutputItem general[] = {items...};
        return record_io::render_record(plan, general, out);
    });
}

TEST(MeshRecords, BothPlansHaveTheShapesTheirRecordsAreCompiledFor) {
    const convert::layouts::MeshPlans plans = convert::layouts::compile_mesh_plans();
    EXPECT_TRUE(convert::ElementShape::of(plans.element));
    EXPECT_TRUE(convert::ConnectionShape::of(plans.connection));
    // Shows that the shape test can refuse a plan; without this line, one that accepted everything
    // would pass.
    EXPECT_FALSE(convert::ElementShape::of(plans.connection));
}

TEST(MeshRecords, RenderedAheadTheyAreTheRecordsOfTheGeneralPass) {
    platform::ExactSubnormals restore;
    platform::set_subnormal_flush();
    const convert::layouts::MeshPlans plans = convert::layouts::compile_mesh_plans();
    std::mt19937 random(12345);
    std::size_t rendered = 0;
    // Each line is tried in both ranges and as both records, which makes 80000 comparisons.
    for (int i = 0; i < 20000; ++i) {
        const LineValues values = line_of(random);
        for (const NameRange range : {NameRange::Standard, NameRange::Extended}) {
            // Separate buffers with the same filler, refilled for each range, so text left by an
            // earlier line cannot make the two agree.
            std::string shaped(96, '#');
            std::string general(96, '#');
            const std::size_t element = convert::render_element_ahead(values, range, plans.element, shaped);
            // The lengths are compared first because they set how much of each buffer the next
            // comparison reads.
            ASSERT_EQ(element, general_element(values, range, plans.element, general));
            ASSERT_EQ(shaped.substr(0, element), general.substr(0, element)) << "element " << values.integers[0];
            const std::size_t connection = convert::render_connection_ahead(values, range, plans.connection, shaped);
            ASSERT_EQ(connection, general_connection(values, range, plans.connection, general));
            ASSERT_EQ(shaped.substr(0, connection), general.substr(0, connection))
                << "connection " << values.integers[0] << " " << values.integers[1];
            // Adds 0, 1 or 2, one for each record that has its names.
            rendered += (element != 0) + (connection != 0);
        }
    }
    // Two zero lengths also compare equal, so the loop alone would pass if nothing were rendered.
    // Eight of the twelve numbers have standard names and ten have extended ones, so elements
    // alone should give about 30000.
    EXPECT_GT(rendered, 20000u) << "most lines have names";
}

}  // namespace
