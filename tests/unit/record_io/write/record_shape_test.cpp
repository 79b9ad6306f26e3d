// A record whose fields are known when compiled gives the bytes of the general pass over the
// same plan, ahead and in place, for values that take every renderer's rare paths; a plan of
// another shape, or of more fields than a shape can tell apart, renders the general way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/float_control.h"
#include "record_io/write/field_specs.h"
#include "record_io/write/record_plan.h"
#include "record_io/write/record_shape.h"
#include "support/memory_channel.h"

namespace {

using record_io::FieldRender;
using record_io::FieldSpec;
using record_io::OutputItem;
using record_io::RecordPlan;
using namespace record_io::fields;

constexpr FieldSpec kWide{.kind = record_io::FieldKind::RealExponent, .width = 14, .digits = 7};
constexpr FieldSpec kMinimumDigits{.kind = record_io::FieldKind::Integer, .width = 6, .digits = 3};
// Every kind of field a shape may hold, with columns skipped in front of some.
constexpr FieldSpec kEveryKind[] = {literal("X="), integer(4), skip(2), kWide, character(4), kMinimumDigits, real(), real()};
using EveryKind = record_io::RecordShape<FieldRender::Literal, FieldRender::Integer, FieldRender::Blank,
                                         FieldRender::Exponent, FieldRender::Character, FieldRender::Integer,
                                         FieldRender::Exponent10x4, FieldRender::Exponent10x4>;
// The same data fields without the literal: another shape.
constexpr FieldSpec kNoLiteral[] = {integer(4), skip(2), kWide, character(4), kMinimumDigits, real(), real()};

using Items = std::tuple<std::int32_t, double, std::string_view, std::int32_t, double, float>;

const double kSubnormal = std::numeric_limits<double>::denorm_min() * 3;
const float kFloatSubnormal = std::numeric_limits<float>::denorm_min();
const Items kItems[] = {
    {0, 0.0, "abcd", 0, 0.0, 0.0f},
    {7, -0.0, "ab", 99, -0.0, -0.0f},
    {-5, 1.0 / 3, "", 100, 9.99995e5, 1.5f},
    {123456, 1e300, "a longer text", -12, -9.99995e-5, 3.4028235e38f},
    {2147483647, -kSubnormal, "xyz", 999999, kSubnormal, kFloatSubnormal},
    {-2147483647 - 1, std::nan(""), "1234", -99999, std::numeric_limits<double>::infinity(), -kFloatSubnormal},
    {42, -std::numeric_limits<double>::infinity(), " a b", 5, 1e-300, std::numeric_limits<float>::quiet_NaN()},
};

std::string general_record(const RecordPlan& plan, const Items& items) {
    const std::vector<OutputItem> general = std::apply([](const auto&... i) { return std::vector<OutputItem>{i...}; }, items);
    std::string out(96, '#');
    out.resize(record_io::render_record(plan, general, std::span<char>(out)));
    return out;
}

template <typename Shape>
std::string record_of(const RecordPlan& plan, const Items& items) {
    std::string out(96, '#');  // what a reused record held before
    out.resize(std::apply([&](const auto&... i) { return record_io::render_record_of<Shape>(plan, out, i...); }, items));
    return out;
}

// The items written in place, each record in one write, through the shape or the general way.
template <typename Shape>
std::string written_of(const RecordPlan& plan, std::size_t fixed_length, int& failure) {
    test_support::MemoryUnit unit;
    unit.io.terminator = record_io::RecordTerminator::Lf;
    unit.io.fixed_record_length = fixed_length;
    try {
        for (const Items& items : kItems) {
            record_io::HeldUnit held(unit.io);
            if constexpr (std::is_void_v<Shape>) {
                const std::vector<OutputItem> general =
                    std::apply([](const auto&... i) { return std::vector<OutputItem>{i...}; }, items);
                record_io::write_records(held, plan, general);
            } else {
                std::apply([&](const auto&... i) { record_io::write_record_of<Shape>(held, plan, i...); }, items);
            }
        }
    } catch (const test_support::ReportedFailure& reported) {
        failure = reported.number;
    }
    return unit.channel.file();
}

class SubnormalFlushed : public testing::Test {
protected:
    // The run's mode: the renderers must still show subnormals by their bits.
    void SetUp() override { platform::set_subnormal_flush(); }
    platform::ExactSubnormals restore_;
};

TEST_F(SubnormalFlushed, AShapedRecordGivesTheBytesOfTheGeneralPass) {
    const std::optional<RecordPlan> plan = RecordPlan::of(kEveryKind);
    ASSERT_TRUE(plan.has_value());
    ASSERT_TRUE(EveryKind::of(*plan));
    for (const Items& items : kItems) {
        const std::string general = general_record(*plan, items);
        EXPECT_EQ(record_of<EveryKind>(*plan, items), general);
        EXPECT_EQ(general.find('#'), std::string::npos) << general;
    }
    // In place, also where a fixed record length refuses the record.
    for (const std::size_t fixed : {std::size_t{0}, std::size_t{80}, std::size_t{20}}) {
        int general_failure = 0;
        int shaped_failure = 0;
        const std::string general = written_of<void>(*plan, fixed, general_failure);
        EXPECT_EQ(written_of<EveryKind>(*plan, fixed, shaped_failure), general) << "fixed " << fixed;
        EXPECT_EQ(shaped_failure, general_failure) << "fixed " << fixed;
    }
}

// A record too long for the area is not rendered at all.
TEST_F(SubnormalFlushed, AShapedRecordLongerThanTheAreaIsNotRendered) {
    const std::optional<RecordPlan> plan = RecordPlan::of(kEveryKind);
    ASSERT_TRUE(plan.has_value());
    std::string out(20, '#');
    EXPECT_EQ(std::apply([&](const auto&... i) { return record_io::render_record_of<EveryKind>(*plan, out, i...); },
                         kItems[0]),
              0u);
    EXPECT_EQ(out, std::string(20, '#'));
}

TEST_F(SubnormalFlushed, APlanOfAnotherShapeRendersTheGeneralWay) {
    const std::optional<RecordPlan> plan = RecordPlan::of(kNoLiteral);
    ASSERT_TRUE(plan.has_value());
    EXPECT_FALSE(EveryKind::of(*plan));
    for (const Items& items : kItems) EXPECT_EQ(record_of<EveryKind>(*plan, items), general_record(*plan, items));
    int general_failure = 0;
    int shaped_failure = 0;
    EXPECT_EQ(written_of<EveryKind>(*plan, 0, shaped_failure), written_of<void>(*plan, 0, general_failure));
}

// Sixteen fields are the most a shape tells apart: a plan of seventeen whose first sixteen
// are those of the shape is another plan, and its sixteen items render the general way.
TEST(RecordShape, APlanOfMoreFieldsThanAShapeTellsApartIsNotTaken) {
    constexpr FieldSpec seventeen[] = {integer(3), integer(3), integer(3), integer(3), integer(3), integer(3),
                                       integer(3), integer(3), integer(3), integer(3), integer(3), integer(3),
                                       integer(3), integer(3), integer(3), integer(3), integer(3)};
    using Sixteen = record_io::RecordShape<
        FieldRender::Integer, FieldRender::Integer, FieldRender::Integer, FieldRender::Integer, FieldRender::Integer,
        FieldRender::Integer, FieldRender::Integer, FieldRender::Integer, FieldRender::Integer, FieldRender::Integer,
        FieldRender::Integer, FieldRender::Integer, FieldRender::Integer, FieldRender::Integer, FieldRender::Integer,
        FieldRender::Integer>;
    const std::optional<RecordPlan> plan = RecordPlan::of(seventeen);
    ASSERT_TRUE(plan.has_value());
    EXPECT_FALSE(Sixteen::of(*plan));
    std::string out(96, '#');
    const std::size_t length = record_io::render_record_of<Sixteen>(*plan, out, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                                                    13, 14, 15, 16);
    EXPECT_EQ(out.substr(0, length), "  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16");
}

}  // namespace
