// A record layout compiled once into the list of its fields with their columns, record by
// record, so that every record is rendered by one pass over its fields: in place in the
// unit's record area or ahead, away from the unit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory_resource>
#include <optional>
#include <string_view>
#include <vector>

#include "record_io/unit_io.h"
#include "record_io/write/field_render.h"
#include "record_io/write/output_item.h"
#include "record_io/write/record_layout.h"

namespace record_io {

// The renderer of a planned field: one per kind of entry, the fast one for the exponent field
// of the MESH records (width 10, four digits), the blanks of skipped columns, and the character
// field without width, whose item's length moves every column behind it.
enum class FieldRender : std::uint8_t { Literal, Blank, Character, Text, Integer, Exponent, Exponent10x4 };

// Column arithmetic that saturates instead of wrapping; no record area can reach the top.
constexpr std::size_t count_columns(std::size_t column, std::size_t columns) {
    constexpr std::size_t top = std::numeric_limits<std::size_t>::max();
    return columns > top - column ? top : column + columns;
}

// The kinds of the fields of a record packed four bits each (the kind plus one, the first
// field in the lowest bits): how a plan and a record shape compiled for itself
// (record_shape.h) are compared by one number. Only records of up to kMaxSignedFields fields
// have one; 0 stands for none.
inline constexpr std::size_t kMaxSignedFields = 16;
template <typename Kinds>
constexpr std::uint64_t kinds_signature(const Kinds& kinds) {
    std::uint64_t signature = 0;
    std::size_t shift = 0;
    for (const FieldRender kind : kinds) {
        if (shift == 4 * kMaxSignedFields) return 0;
        signature |= (static_cast<std::uint64_t>(kind) + 1) << shift;
        shift += 4;
    }
    return signature;
}

struct PlannedField {
    FieldRender render;
    std::uint32_t run;      // Exponent10x4: the fields of that kind side by side from here on
    std::uint32_t column;   // zero-based first column, as if every Text field had no width
    std::uint32_t width;    // Literal: the text's length; Blank: the columns skipped
    std::uint32_t digits;   // Integer: minimum digits; RealExponent: digits
    std::string_view text;  // Literal
    CharacterRenderer character = nullptr;  // Character: the renderer of its width
    IntegerRenderer integer = nullptr;      // Integer: the renderer of its width
    bool pairs = false;                     // Integer: 0 to 99 fill its last two columns
};

class RecordPlan {
public:
    // Limits of a plan compiled for any number of items (of): the fields a group repeats out,
    // and the columns of a record.
    static constexpr std::size_t kMaxFields = 1024;
    static constexpr std::size_t kMaxColumns = 1u << 20;

    // The plan of a layout for every number of items; nothing beyond the limits above.
    static std::optional<RecordPlan> of(RecordLayout layout);
    // The plan of a layout for `items` items, in `memory`: the entries up to the first data
    // entry without an item. Throws std::bad_alloc, or std::length_error for a record beyond
    // 2^32 columns.
    static RecordPlan for_items(RecordLayout layout, std::size_t items, std::pmr::memory_resource* memory);

    // One record of the plan: its fields, the first item they take, its length when all its
    // fields are written (trailing skips add nothing), and whether a Text field moves columns.
    struct Record {
        std::uint32_t first_field;
        std::uint32_t end_field;
        std::uint32_t first_item;
        std::uint32_t length;
        bool moving;
    };
    // Where the rendering stops when `items` items are given: in front of the first data
    // field without an item, in record `record`, whose length is then `length`.
    struct Stop {
        std::uint32_t record;
        std::uint32_t fields;
        std::uint32_t length;
    };
    std::size_t data_fields() const { return stops_.size() - 1; }
    Stop stop_with(std::size_t items) const { return stops_[items < data_fields() ? items : data_fields()]; }
    const PlannedField* fields() const { return fields_.data(); }
    // The kinds_signature of a plan of one record that no Text field moves; 0 for any other.
    std::uint64_t signature() const { return signature_; }
    const std::pmr::vector<Record>& records() const { return records_; }

private:
    RecordPlan(std::size_t max_items, std::size_t max_fields, std::size_t max_columns,
               std::pmr::memory_resource* memory);
    bool add(RecordLayout layout);
    bool add_field(PlannedField field, bool data);
    void end_record();
    void finish();

    std::pmr::vector<PlannedField> fields_;
    std::pmr::vector<Record> records_;
    std::pmr::vector<Stop> stops_;  // by the number of items
    std::size_t max_items_;
    std::size_t max_fields_;
    std::size_t max_columns_;
    bool stopped_ = false;       // the items ran out
    std::size_t items_ = 0;      // data fields so far
    std::size_t column_ = 0;     // the current column of the current record
    std::size_t field_end_ = 0;  // where its last field ended
    std::uint64_t signature_ = 0;
};

// A record rendered through a plan away from its unit (on another thread), to be written in
// its turn by write_rendered.
struct RenderedRecord {
    static constexpr std::size_t kMaxColumns = 96;
    std::array<char, kMaxColumns> columns;
    std::uint32_t length = 0;  // 0: not rendered
};

// Renders the record of `items` through the plan into `out`, the columns write_records would
// send for them; false, with nothing rendered, for a record longer than kMaxColumns or a plan
// of more than one record. Touches no unit: safe on any thread.
bool render_record(const RecordPlan& plan, std::span<const OutputItem> items, RenderedRecord& out);
// The same into the area `out`: the record's length, or 0, with nothing rendered, for a
// record longer than the area or a plan of more than one record.
std::size_t render_record(const RecordPlan& plan, std::span<const OutputItem> items, std::span<char> out);

// Writes a rendered record to the unit under the lock the caller holds, in one write with its
// terminator, as write_records does for the plan and items it was rendered from. False, with
// nothing written, when the unit's record area does not hold it at once (it has no area yet,
// or the record passes a fixed record length): write_records decides then.
bool write_rendered(HeldUnit& unit, const RenderedRecord& record);

// Writes records rendered ahead, each with the unit's terminator behind it, under the lock
// the caller holds, in one write: as write_rendered would one by one into a unit that collects
// its records (FORT_BUFFERED). Failures 38 and 47.
void write_rendered_records(HeldUnit& unit, std::span<const char> records);

// The unit's record area, ready for a record of `length` columns, under the lock the caller
// holds: failure 47 for a read-only unit, 66 when the area cannot be had or the record passes
// a fixed record length. send_record then writes the record rendered there with its
// terminator, in one write, as write_records writes each record. Failures 38 and 47.
char* record_area(HeldUnit& unit, std::size_t length);
void send_record(HeldUnit& unit, std::size_t length);

// Renders the records of the plan and writes each to the unit in one write, as write_records
// does for the layout the plan was made of.
void write_records(UnitIo& unit, const RecordPlan& plan, std::span<const OutputItem> items);
// The same under a lock the caller holds.
void write_records(HeldUnit& unit, const RecordPlan& plan, std::span<const OutputItem> items);

}  // namespace record_io
