// The walk over a layout: groups, the stop at a missing item, skips, record breaks and the
// growing record area.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "record_io/write/field_specs.h"
#include "record_io/write/record_writer.h"
#include "support/memory_channel.h"

namespace {

using record_io::FieldKind;
using record_io::FieldSpec;
using record_io::OutputItem;
using record_io::RecordLayout;

using namespace record_io::fields;

// The file a single write_records call leaves, records ending in LF for readability.
std::string written(RecordLayout layout, std::span<const OutputItem> items) {
    test_support::MemoryUnit unit;
    unit.io.terminator = record_io::RecordTerminator::Lf;
    record_io::write_records(unit.io, layout, items);
    return unit.channel.file();
}

constexpr FieldSpec inner[] = {integer(2)};
constexpr FieldSpec outer[] = {character(1), group(3, inner)};
constexpr FieldSpec nested[] = {literal("["), group(2, outer), literal("]")};

TEST(WriterWalk, NestedGroupsRepeatInOrder) {
    const OutputItem items[] = {std::string_view("a"), 1, 2, 3, std::string_view("b"), 4, 5, 6};
    EXPECT_EQ(written(nested, items), "[a 1 2 3b 4 5 6]\n");
}

// The walk stops at the first data entry without an item, even inside a group; what lies
// before that entry is written, what lies behind it is not.
TEST(WriterWalk, StopsAtTheFirstDataEntryWithoutAnItem) {
    constexpr FieldSpec around[] = {literal("<"), integer(2), literal(">"), skip(2), record_break(),
                                    literal("+"), integer(2), literal("!")};
    const OutputItem one[] = {7};
    EXPECT_EQ(written(around, one), "< 7>\n+\n");

    const OutputItem partial[] = {std::string_view("a"), 1};
    EXPECT_EQ(written(nested, partial), "[a 1\n");

    EXPECT_EQ(written(nested, {}), "[\n");
}

TEST(WriterWalk, SkipsAddBlanksOnlyWhenSomethingFollows) {
    constexpr FieldSpec trailing[] = {character(3), skip(10)};
    constexpr FieldSpec inside[] = {character(3), skip(4), character(1)};
    const FieldSpec only_skips[] = {skip(5), group(2, std::span(trailing).subspan(1))};
    constexpr FieldSpec skip_then_empty_literal[] = {skip(4), literal("")};
    const OutputItem abc[] = {std::string_view("abc")};
    const OutputItem abc_x[] = {std::string_view("abc"), std::string_view("x")};
    EXPECT_EQ(written(trailing, abc), "abc\n");
    EXPECT_EQ(written(inside, abc_x), "abc    x\n");
    EXPECT_EQ(written(only_skips, {}), "\n");
    // A literal, even an empty one, makes the columns before it part of the record.
    EXPECT_EQ(written(skip_then_empty_literal, {}), "    \n");
}

TEST(WriterWalk, LayoutsWithoutDataEntriesAndBreaks) {
    constexpr FieldSpec nothing[] = {record_break()};
    constexpr FieldSpec broken_twice[] = {literal("a"), record_break(), record_break(), literal("b")};
    const FieldSpec repeated_lines[] = {group(3, std::span(broken_twice).subspan(0, 2))};
    EXPECT_EQ(written(RecordLayout{}, {}), "\n");
    EXPECT_EQ(written(nothing, {}), "\n\n");
    EXPECT_EQ(written(broken_twice, {}), "a\n\nb\n");
    EXPECT_EQ(written(repeated_lines, {}), "a\na\na\n\n");
    const FieldSpec empty_group[] = {literal("x"), group(UINT32_MAX, RecordLayout{}), literal("y")};
    EXPECT_EQ(written(empty_group, {}), "xy\n");
}

// A character field without width takes the item's length; with a width it pads or cuts.
TEST(WriterWalk, CharacterFieldsWithAndWithoutWidth) {
    constexpr FieldSpec fields[] = {character(0), literal("|"), character(5), literal("|"), character(2)};
    const OutputItem items[] = {std::string_view("free"), std::string_view("ab"), std::string_view("cut")};
    EXPECT_EQ(written(fields, items), "free|   ab|cu\n");
}

// Items of a type their entry does not take become asterisks; items behind the end of the
// layout are not written.
TEST(WriterWalk, MismatchedAndLeftOverItems) {
    constexpr FieldSpec fields[] = {character(3), integer(2), real(), character(0)};
    const OutputItem mismatched[] = {5, 1.5, std::int32_t{3}, 2.0f};
    EXPECT_EQ(written(fields, mismatched), std::string(3 + 2 + 10 + 1, '*') + "\n");

    constexpr FieldSpec one[] = {integer(3)};
    const OutputItem left_over[] = {1, 2, 3};
    EXPECT_EQ(written(one, left_over), "  1\n");
}

TEST(WriterWalk, LongRecordsGrowTheAreaWithoutResidueInLaterRecords) {
    test_support::MemoryUnit unit;
    const std::string long_text(200, 'L');
    const FieldSpec long_literal[] = {literal(long_text)};
    record_io::write_records(unit.io, long_literal, {});
    EXPECT_EQ(unit.channel.file(), long_text + "\r\n");

    // Far beyond the first growth step, with fields past every earlier end of the area.
    constexpr FieldSpec reals[] = {real()};
    const FieldSpec many[] = {skip(3000), group(200, reals)};
    std::vector<OutputItem> values(200, OutputItem{-1.0});
    record_io::write_records(unit.io, many, values);

    // A short record after the long ones holds blanks where they wrote.
    constexpr FieldSpec sparse[] = {skip(150), character(1), skip(3000), literal("")};
    const OutputItem x[] = {std::string_view("x")};
    record_io::write_records(unit.io, sparse, x);

    std::string many_record(3000, ' ');
    for (int i = 0; i < 200; ++i) many_record += "-.1000E+01";
    const std::string sparse_record = std::string(150, ' ') + "x" + std::string(3000, ' ');
    EXPECT_EQ(unit.channel.file(), long_text + "\r\n" + many_record + "\r\n" + sparse_record + "\r\n");
    EXPECT_EQ(unit.channel.writes(), (std::vector<std::size_t>{202, 5002, 3153}));
}

}  // namespace

namespace {

// The area starts at 132 columns and grows by the largest of 512 columns, an eighth of its
// size and the shortfall.
TEST(WriterRecordArea, GrowthSteps) {
    record_io::OutputRecord area;
    area.allocate();
    EXPECT_EQ(area.columns(), 132u);
    struct Step {
        std::size_t needed;
        std::size_t columns;
    } const steps[] = {
        {132, 132}, {133, 644}, {645, 1156}, {3000, 3000}, {3001, 3512}, {8000, 8000},
        {8001, 9000}, {20000, 20000}, {20000, 20000},
    };
    for (const auto& s : steps) {
        area.reserve(s.needed);
        EXPECT_EQ(area.columns(), s.columns) << s.needed;
    }
}

}  // namespace
