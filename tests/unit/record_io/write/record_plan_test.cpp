// Records written through a compiled plan, also when rendered ahead away from the unit or
// compiled for the items of one write, are those of a plain walk over the same layout into a
// blank record, for every number of items, items of the wrong type, long records, record
// breaks, character fields without width and a fixed record length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/mesh_layouts.h"
#include "record_io/write/field_render.h"
#include "record_io/write/field_specs.h"
#include "record_io/write/record_plan.h"
#include "support/memory_channel.h"

namespace {

using record_io::FieldSpec;
using record_io::OutputItem;
using record_io::RecordLayout;
using record_io::RecordPlan;
using test_support::ReportedFailure;

using namespace record_io::fields;

struct Written {
    std::string file;
    int failure = 0;
};

// The reference: the layout walked entry by entry into a record that starts blank, each
// field rendered by the general renderers; a field that passes a fixed record length stops
// the walk with failure 66, the records ended before it written.
struct ReferenceWalk {
    std::span<const OutputItem> items;
    std::size_t fixed_length;
    std::string& file;
    std::size_t next = 0;
    std::string record{};
    std::size_t column = 0;
    std::size_t length = 0;
    bool failed = false;

    template <typename Render>
    bool field(std::size_t width, Render render) {
        const std::size_t end = column + width;
        if (fixed_length != 0 && end > fixed_length) {
            failed = true;
            return false;
        }
        if (record.size() < end) record.resize(end, ' ');
        render(record.data() + column);
        column = end;
        length = std::max(length, end);
        return true;
    }
    bool text(std::string_view t) {
        return field(t.size(), [&](char* out) { t.copy(out, t.size()); });
    }
    bool asterisks(std::size_t width) {
        return field(width, [&](char* out) { std::fill_n(out, width, '*'); });
    }
    void end_record() {
        file += record.substr(0, length) + "\n";
        record.clear();
        column = length = 0;
    }
    bool data_field(const FieldSpec& spec, const OutputItem& item) {
        const std::uint32_t width = spec.width;
        const auto* t = std::get_if<std::string_view>(&item);
        const auto* i = std::get_if<std::int32_t>(&item);
        const auto* d = std::get_if<double>(&item);
        const auto* f = std::get_if<float>(&item);
        switch (spec.kind) {
            case record_io::FieldKind::Character:
                if (width == 0) return t != nullptr ? text(*t) : asterisks(1);
                if (t == nullptr) return asterisks(width);
                return field(width, [&](char* out) { record_io::render_character(*t, width, out); });
            case record_io::FieldKind::Integer:
                if (i == nullptr) return asterisks(width);
                return field(width, [&](char* out) { record_io::render_integer(*i, width, spec.digits, out); });
            default:
                if (d != nullptr) return field(width, [&](char* out) { record_io::render_exponent(*d, width, spec.digits, out); });
                if (f != nullptr) return field(width, [&](char* out) { record_io::render_exponent(*f, width, spec.digits, out); });
                return asterisks(width);
        }
    }
    // False where the walk stops: at a data entry without an item, or at a failure.
    bool walk(RecordLayout layout) {
        for (const FieldSpec& spec : layout) {
            switch (spec.kind) {
                case record_io::FieldKind::Literal:
                    if (!text(spec.text)) return false;
                    break;
                case record_io::FieldKind::Skip:
                    column += spec.count;
                    break;
                case record_io::FieldKind::RecordBreak:
                    end_record();
                    break;
                case record_io::FieldKind::Group:
                    for (std::uint32_t n = 0; n < spec.count && !spec.children.empty(); ++n) {
                        if (!walk(spec.children)) return false;
                    }
                    break;
                default:
                    if (next == items.size() || !data_field(spec, items[next++])) return false;
            }
        }
        return true;
    }
};

// One write through the reference; false at a failure.
bool write_reference(std::string& file, RecordLayout layout, std::span<const OutputItem> items,
                     std::size_t fixed_length) {
    ReferenceWalk walk{.items = items, .fixed_length = fixed_length, .file = file};
    walk.walk(layout);
    if (walk.failed) return false;
    walk.end_record();
    return true;
}

Written reference_three(RecordLayout layout, std::span<const OutputItem> items, std::span<const OutputItem> later,
                        std::size_t fixed_length) {
    Written w;
    for (const auto& write : {items, items, later}) {
        if (!write_reference(w.file, layout, write, fixed_length)) {
            w.failure = 66;
            break;
        }
    }
    return w;
}

// A plan's records rendered away from the unit into one reused record, then written in their
// turn; through the plan where the unit's area does not take them, as the conversion does.
struct RenderedAhead {
    const RecordPlan& plan;
    record_io::RenderedRecord* record;
};

void write_via(record_io::UnitIo& unit, RecordLayout layout, std::span<const OutputItem> items) {
    record_io::write_records(unit, layout, items);
}
void write_via(record_io::UnitIo& unit, const RecordPlan& plan, std::span<const OutputItem> items) {
    record_io::write_records(unit, plan, items);
}
void write_via(record_io::UnitIo& unit, const RenderedAhead& ahead, std::span<const OutputItem> items) {
    const bool rendered = record_io::render_record(ahead.plan, items, *ahead.record);
    record_io::HeldUnit held(unit);
    if (!rendered || !record_io::write_rendered(held, *ahead.record)) record_io::write_records(held, ahead.plan, items);
}

// Three records through the layout, its plan or its plan rendered ahead into a fresh unit:
// the same items twice (the second record must blank what the first wrote), then `later`.
template <typename Through>
Written write_three(const Through& through, std::span<const OutputItem> items, std::span<const OutputItem> later,
                    std::size_t fixed_length) {
    test_support::MemoryUnit unit;
    unit.io.terminator = record_io::RecordTerminator::Lf;
    unit.io.fixed_record_length = fixed_length;
    Written w;
    try {
        write_via(unit.io, through, items);
        write_via(unit.io, through, items);
        write_via(unit.io, through, later);
    } catch (const ReportedFailure& failure) {
        w.failure = failure.number;
    }
    w.file = unit.channel.file();
    return w;
}

constexpr FieldSpec inner[] = {integer(3), literal(":")};
constexpr FieldSpec with_groups[] = {literal("<"), group(2, inner), skip(2), real(), skip(4)};
constexpr FieldSpec empty_literals[] = {skip(3), literal(""), character(2), skip(5)};
constexpr FieldSpec far_columns[] = {skip(300), real(), literal("|"), integer(2)};
// Exponent fields in runs cut by a field of another kind: each run ends at that field.
constexpr FieldSpec reals_split_by_integer[] = {real(), integer(5), real(), real()};
constexpr FieldSpec reals_split_by_character[] = {real(), real(), character(3), real()};
// Records broken inside, and fields whose columns follow from a text's length.
constexpr FieldSpec broken[] = {literal("<"), integer(2), skip(3), record_break(), skip(2), real(), record_break(),
                                literal("!"), real()};
constexpr FieldSpec reals_across_a_break[] = {real(), real(), record_break(), real(), real()};
constexpr FieldSpec free_widths[] = {skip(2), character(0), skip(3), integer(4), character(0), literal("|"),
                                     real(), skip(1), character(0)};
constexpr FieldSpec other_digits[] = {{.kind = record_io::FieldKind::RealExponent, .width = 14, .digits = 7},
                                      {.kind = record_io::FieldKind::Integer, .width = 6, .digits = 4}};

TEST(WriterPlan, GivesTheBytesOfTheWalk) {
    const std::string mesh_text = "A 5";
    struct Case {
        const char* name;
        RecordLayout layout;
        std::vector<OutputItem> items;
    } const cases[] = {
        {"groups", with_groups, {7, -12, 1.5}},
        {"empty literals", empty_literals, {std::string_view("xyz")}},
        {"far columns", far_columns, {-0.25, 42}},
        {"reals split by an integer", reals_split_by_integer, {1.5, 42, -2.5, 3.0e7}},
        {"reals split by a character field", reals_split_by_character, {1.5, 0.125, std::string_view("ab"), -7.0}},
        {"record breaks", broken, {-4, 2.5e-3, 1.0e120}},
        {"reals across a break", reals_across_a_break, {1.0, -2.0, 3.0f, 4.0e-7}},
        {"free widths", free_widths,
         {std::string_view("abc"), 12, std::string_view(""), -1.0, std::string_view("a longer text of 32 characters.")}},
        {"other digits", other_digits, {1.0 / 3, -12}},
        {"overflow message", convert::layouts::kOverflowMessage, {360000}},
        {"element", convert::layouts::kElementRecord,
         {std::string_view(mesh_text), 5, 2, 1.0e3, 0.0, 0.0f, 1.5, 2.5, -3.25}},
        {"connection", convert::layouts::kConnectionRecord,
         {std::string_view("  A"), 5, std::string_view("  B"), 7, 1, 0.5, 0.5, 1.0, -1.0, 0.0f}},
    };
    // Every field is given a text or an integer: the others take it as the wrong type.
    const std::vector<OutputItem> texts(12, OutputItem{std::string_view("w")});
    const std::vector<OutputItem> integers(12, OutputItem{std::int32_t{3}});
    for (const Case& c : cases) {
        const std::optional<RecordPlan> plan = RecordPlan::of(c.layout);
        ASSERT_TRUE(plan.has_value()) << c.name;
        // Every number of items, from none to more than the layout takes.
        for (std::size_t n = 0; n <= c.items.size() + 1; ++n) {
            const std::span<const OutputItem> items(c.items.data(), std::min(n, c.items.size()));
            const std::span<const OutputItem> fewer = items.subspan(0, n / 2);
            for (const std::size_t fixed : {std::size_t{0}, std::size_t{80}, std::size_t{6}}) {
                const Written walked = reference_three(c.layout, items, fewer, fixed);
                const Written compiled = write_three(c.layout, items, fewer, fixed);
                EXPECT_EQ(compiled.file, walked.file) << c.name << " items " << n << " fixed " << fixed << " compiled";
                EXPECT_EQ(compiled.failure, walked.failure) << c.name << " items " << n << " fixed " << fixed;
                const Written planned = write_three(*plan, items, fewer, fixed);
                EXPECT_EQ(planned.file, walked.file) << c.name << " items " << n << " fixed " << fixed;
                EXPECT_EQ(planned.failure, walked.failure) << c.name << " items " << n << " fixed " << fixed;
                record_io::RenderedRecord record;
                record.columns.fill('#');  // what a reused record held before
                const Written ahead = write_three(RenderedAhead{*plan, &record}, items, fewer, fixed);
                EXPECT_EQ(ahead.file, walked.file) << c.name << " items " << n << " fixed " << fixed << " ahead";
                EXPECT_EQ(ahead.failure, walked.failure) << c.name << " items " << n << " fixed " << fixed << " ahead";
            }
        }
        std::string asterisks;
        for (const auto* wrong : {&texts, &integers}) {
            const Written walked = reference_three(c.layout, *wrong, {}, 0);
            EXPECT_EQ(write_three(c.layout, *wrong, {}, 0).file, walked.file) << c.name;
            EXPECT_EQ(write_three(*plan, *wrong, {}, 0).file, walked.file) << c.name;
            asterisks += walked.file;
        }
        EXPECT_NE(asterisks.find('*'), std::string::npos) << c.name;
    }
}

// A fixed record length shorter than the record is failure 66 on both ways.
TEST(WriterPlan, FixedRecordLengthFailsLikeTheWalk) {
    const OutputItem items[] = {-0.25, 42};
    const std::optional<RecordPlan> plan = RecordPlan::of(far_columns);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(write_three(*plan, items, {}, 80).failure, 66);
    EXPECT_EQ(write_three(*plan, items, {}, 400).failure, 0);
}

// A record rendered ahead meets the unit's read-only mark as write_records does: failure 47,
// nothing written.
TEST(WriterPlan, RenderedRecordsFailOnAReadOnlyUnit) {
    const std::optional<RecordPlan> plan = RecordPlan::of(convert::layouts::kElementRecord);
    ASSERT_TRUE(plan.has_value());
    const OutputItem items[] = {std::string_view("  A"), 5, 2, 1.0e3, 0.0, 0.0f, 1.5, 2.5, -3.25};
    record_io::RenderedRecord record;
    ASSERT_TRUE(record_io::render_record(*plan, items, record));
    EXPECT_EQ(record.length, 80u);
    test_support::MemoryUnit unit;
    unit.io.read_only = true;
    record_io::HeldUnit held(unit.io);
    int failure = 0;
    try {
        record_io::write_rendered(held, record);
    } catch (const ReportedFailure& f) {
        failure = f.number;
    }
    EXPECT_EQ(failure, 47);
    EXPECT_EQ(unit.channel.file(), "");
}

// A rendered record longer than the unit's fixed record length is not written: write_records
// reports failure 66 for it, even when an earlier short record gave the unit its area.
TEST(WriterPlan, RenderedRecordsLeaveAFixedRecordLengthToWriteRecords) {
    const std::optional<RecordPlan> plan = RecordPlan::of(convert::layouts::kElementRecord);
    ASSERT_TRUE(plan.has_value());
    const OutputItem items[] = {std::string_view("  A"), 5, 2, 1.0e3, 0.0, 0.0f, 1.5, 2.5, -3.25};
    record_io::RenderedRecord record;
    ASSERT_TRUE(record_io::render_record(*plan, items, record));
    test_support::MemoryUnit unit;
    unit.io.terminator = record_io::RecordTerminator::Lf;
    unit.io.fixed_record_length = 40;
    const OutputItem eleme[] = {std::string_view("ELEME")};
    record_io::write_records(unit.io, convert::layouts::kBlockHeader, eleme);
    record_io::HeldUnit held(unit.io);
    EXPECT_FALSE(record_io::write_rendered(held, record));
    int failure = 0;
    try {
        record_io::write_records(held, *plan, items);
    } catch (const ReportedFailure& f) {
        failure = f.number;
    }
    EXPECT_EQ(failure, 66);
    EXPECT_EQ(unit.channel.file(), "ELEME\n");
    unit.io.fixed_record_length = 80;
    EXPECT_TRUE(record_io::write_rendered(held, record));
    EXPECT_EQ(unit.channel.file().size(), 6u + 81u);
}

// A plan for every number of items has limits; a write compiles its layout for its own items
// beyond them, and stops compiling where the items run out (a group repeated without end).
TEST(WriterPlan, LimitsOfAPlanForEveryNumberOfItems) {
    constexpr FieldSpec one_real[] = {real()};
    const FieldSpec too_many[] = {group(RecordPlan::kMaxFields + 1, one_real)};
    const FieldSpec too_wide[] = {skip(RecordPlan::kMaxColumns), literal("x")};
    const FieldSpec endless[] = {literal("["), group(UINT32_MAX, one_real), literal("]")};
    EXPECT_FALSE(RecordPlan::of(too_many).has_value());
    EXPECT_FALSE(RecordPlan::of(too_wide).has_value());
    const FieldSpec just_enough[] = {group(RecordPlan::kMaxFields, one_real)};
    EXPECT_TRUE(RecordPlan::of(just_enough).has_value());

    const std::vector<OutputItem> reals(RecordPlan::kMaxFields + 1, OutputItem{0.5});
    for (const RecordLayout layout : {RecordLayout(too_many), RecordLayout(too_wide), RecordLayout(endless)}) {
        const std::span<const OutputItem> few(reals.data(), 3);
        EXPECT_EQ(write_three(layout, reals, few, 0).file, reference_three(layout, reals, few, 0).file);
    }
}

// A planned record blanks only the columns it skips, where an earlier record wrote: after
// a long walked record, between the element and connection records (each writes where the
// other skips), and after a record of the same plan with fewer items.
TEST(WriterPlan, SkippedColumnsAreBlankAfterOtherRecords) {
    const std::optional<RecordPlan> element = RecordPlan::of(convert::layouts::kElementRecord);
    const std::optional<RecordPlan> connection = RecordPlan::of(convert::layouts::kConnectionRecord);
    ASSERT_TRUE(element.has_value() && connection.has_value());
    const std::string long_text(90, 'x');
    const OutputItem long_record[] = {std::string_view(long_text)};
    constexpr FieldSpec one_text[] = {character(0)};
    const OutputItem element_items[] = {std::string_view("  A"), 5, 12345, 1.0e3, 0.0, 0.0f, 1.5, 2.5, -3.25};
    const OutputItem connection_items[] = {std::string_view("  A"), 5, std::string_view("  B"), 7, 99999,
                                           0.5, 0.5, 1.0, -1.0, 0.0f};
    const std::span<const OutputItem> few_elements(element_items, 3);

    // Each record written once through the walk into one unit and once through the plans
    // into another.
    test_support::MemoryUnit walked, planned;
    for (auto* unit : {&walked, &planned}) unit->io.terminator = record_io::RecordTerminator::Lf;
    const auto both = [&](RecordLayout layout, const std::optional<RecordPlan>& plan, std::span<const OutputItem> items) {
        record_io::write_records(walked.io, layout, items);
        if (plan) {
            record_io::write_records(planned.io, *plan, items);
        } else {
            record_io::write_records(planned.io, layout, items);
        }
    };
    both(one_text, std::nullopt, long_record);
    both(convert::layouts::kElementRecord, element, element_items);
    both(convert::layouts::kConnectionRecord, connection, connection_items);
    both(convert::layouts::kElementRecord, element, element_items);
    both(convert::layouts::kElementRecord, element, few_elements);
    both(convert::layouts::kElementRecord, element, element_items);
    both(one_text, std::nullopt, long_record);
    both(convert::layouts::kConnectionRecord, connection, connection_items);

    EXPECT_EQ(planned.channel.file(), walked.channel.file());
    // The element record's skipped columns 6 to 15 hold blanks, not the connection's digits.
    const std::string& file = walked.channel.file();
    const std::size_t third = file.find('\n', file.find('\n', file.find('\n') + 1) + 1) + 1;
    EXPECT_EQ(file.substr(third, 20), "  A 5          12345");
}

// Random layouts of every kind of entry, nested groups included, with items of the right and
// of the wrong type and every number of items: through the layout, its plan and rendered
// ahead, the bytes of the walk.
struct RandomLayout {
    std::deque<std::vector<FieldSpec>> storage;  // stable spans for the groups' children
    std::deque<std::string> literals;

    RecordLayout make(std::mt19937_64& random, int depth) {
        std::vector<FieldSpec>& entries = storage.emplace_back();
        const std::size_t count = random() % 10;
        for (std::size_t i = 0; i < count; ++i) {
            switch (random() % 10) {
                case 0:
                    entries.push_back(literal(literals.emplace_back(random() % 4, static_cast<char>('a' + random() % 26))));
                    break;
                case 1:
                    entries.push_back(character(static_cast<std::uint32_t>(random() % 5)));
                    break;
                case 2:
                    entries.push_back({.kind = record_io::FieldKind::Integer,
                                       .width = static_cast<std::uint32_t>(random() % 7),
                                       .digits = static_cast<std::uint32_t>(random() % 3)});
                    break;
                case 3:
                case 4:
                    entries.push_back(real());
                    break;
                case 5:
                    entries.push_back({.kind = record_io::FieldKind::RealExponent,
                                       .width = static_cast<std::uint32_t>(random() % 14),
                                       .digits = static_cast<std::uint32_t>(1 + random() % 6)});
                    break;
                case 6:
                    entries.push_back(skip(static_cast<std::uint32_t>(random() % 5)));
                    break;
                case 7:
                    entries.push_back(record_break());
                    break;
                default:
                    if (depth < 2) entries.push_back(group(static_cast<std::uint32_t>(random() % 4), make(random, depth + 1)));
            }
        }
        return entries;
    }
};

OutputItem random_item(std::mt19937_64& random) {
    static const std::string_view texts[] = {"", "a", "bc", "def", "ghij", "klmnopq"};
    switch (random() % 5) {
        case 0:
            return texts[random() % std::size(texts)];
        case 1:
            return static_cast<std::int32_t>(static_cast<std::int32_t>(random()) >> (random() % 32));
        case 2:
            return static_cast<float>(std::ldexp(static_cast<double>(random() % 100000), static_cast<int>(random() % 40) - 20));
        default:
            return std::ldexp(static_cast<double>(random() % 100000000) - 5e7, static_cast<int>(random() % 80) - 40);
    }
}

TEST(WriterPlan, RandomLayoutsGiveTheBytesOfTheWalk) {
    std::mt19937_64 random(4242);
    for (int i = 0; i < 20000; ++i) {
        RandomLayout built;
        const RecordLayout layout = built.make(random, 0);
        std::vector<OutputItem> items;
        const std::size_t count = random() % 12;
        for (std::size_t n = 0; n < count; ++n) items.push_back(random_item(random));
        const std::span<const OutputItem> fewer(items.data(), count / 2);
        const std::optional<RecordPlan> plan = RecordPlan::of(layout);
        ASSERT_TRUE(plan.has_value());
        // Without a fixed record length, and with one that some records pass.
        for (const std::size_t fixed : {std::size_t{0}, std::size_t{24}}) {
            const Written walked = reference_three(layout, items, fewer, fixed);
            const Written compiled = write_three(layout, items, fewer, fixed);
            ASSERT_EQ(compiled.file, walked.file) << "layout " << i << " fixed " << fixed;
            ASSERT_EQ(compiled.failure, walked.failure) << "layout " << i << " fixed " << fixed;
            const Written planned = write_three(*plan, items, fewer, fixed);
            ASSERT_EQ(planned.file, walked.file) << "plan " << i << " fixed " << fixed;
            ASSERT_EQ(planned.failure, walked.failure) << "plan " << i << " fixed " << fixed;
            record_io::RenderedRecord record;
            record.columns.fill('#');
            const Written ahead = write_three(RenderedAhead{*plan, &record}, items, fewer, fixed);
            ASSERT_EQ(ahead.file, walked.file) << "ahead " << i << " fixed " << fixed;
            ASSERT_EQ(ahead.failure, walked.failure) << "ahead " << i << " fixed " << fixed;
        }
    }
}

}  // namespace
