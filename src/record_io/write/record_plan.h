// A layout of one record with fixed columns, compiled once into the list of its fields with
// their columns, so that a record is rendered by one pass over them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "record_io/unit_io.h"
#include "record_io/write/field_render.h"
#include "record_io/write/output_item.h"
#include "record_io/write/record_layout.h"

namespace record_io {

// The renderer of a field: one per kind, and the fast one for the exponent field of the
// MESH records (width 10, four digits).
enum class FieldRender : std::uint8_t { Literal, Character, Integer, Exponent, Exponent10x4 };

constexpr FieldRender render_of(FieldKind kind, std::uint32_t width, std::uint32_t digits) {
    switch (kind) {
        case FieldKind::Character:
            return FieldRender::Character;
        case FieldKind::Integer:
            return FieldRender::Integer;
        case FieldKind::RealExponent:
            return width == 10 && digits == 4 ? FieldRender::Exponent10x4 : FieldRender::Exponent;
        default:
            return FieldRender::Literal;
    }
}

struct PlannedField {
    FieldRender render;
    std::uint32_t run;      // Exponent10x4: the fields of that kind in a row from here on
    std::uint32_t column;   // zero-based first column
    std::uint32_t width;    // Literal: the text's length
    std::uint32_t digits;   // Integer: minimum digits; RealExponent: digits
    std::string_view text;  // Literal
    CharacterRenderer character = nullptr;  // Character: the renderer of its width
    IntegerRenderer integer = nullptr;      // Integer: the renderer of its width
};

class RecordPlan {
public:
    // Groups repeated out beyond this many fields, or columns beyond this, are left to the walk.
    static constexpr std::size_t kMaxFields = 1024;
    static constexpr std::size_t kMaxColumns = 1u << 20;

    // The plan of a layout whose fields all stand at fixed columns of one record: no record
    // break and no character field without width. Nothing for any other layout (and beyond
    // the limits above): write_records walks those.
    static std::optional<RecordPlan> of(RecordLayout layout);

    // The fields written when `items` items are given (stopping at the first data field
    // without an item), and the record's length then (trailing skips add nothing).
    struct Stop {
        std::uint32_t fields;
        std::uint32_t length;
    };
    std::size_t data_fields() const { return stops_.size() - 1; }
    Stop stop_with(std::size_t items) const { return stops_[items < data_fields() ? items : data_fields()]; }
    const PlannedField* fields() const { return fields_.data(); }

    // Columns skipped between two fields, in column order: blanks in every record that
    // reaches the field behind them.
    struct Skipped {
        std::uint32_t field;  // the field right behind them
        std::uint32_t column;
        std::uint32_t count;
    };
    const std::vector<Skipped>& skipped() const { return skipped_; }

private:
    bool add(RecordLayout layout);

    std::vector<PlannedField> fields_;
    std::vector<Stop> stops_;  // by the number of items: where the rendering stops
    std::vector<Skipped> skipped_;
    std::size_t column_ = 0;
    std::size_t length_ = 0;
    std::size_t field_end_ = 0;  // where the last field ended
};

// A record rendered through a plan away from its unit (on another thread), to be written in
// its turn by write_rendered.
struct RenderedRecord {
    static constexpr std::size_t kMaxColumns = 96;
    std::array<char, kMaxColumns> columns;
    std::uint32_t length = 0;  // 0: not rendered
};

// Renders the record of `items` through the plan into `out`, the columns write_records would
// send for them; false, with nothing rendered, for a record longer than kMaxColumns. Touches
// no unit: safe on any thread.
bool render_record(const RecordPlan& plan, std::span<const OutputItem> items, RenderedRecord& out);
// The same into the area `out`: the record's length, or 0, with nothing rendered, for a
// record longer than the area.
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

// Renders one record through the plan and writes it to the unit in one write, as
// write_records does for the layout the plan was made of.
void write_records(UnitIo& unit, const RecordPlan& plan, std::span<const OutputItem> items);
// The same under a lock the caller holds.
void write_records(HeldUnit& unit, const RecordPlan& plan, std::span<const OutputItem> items);

}  // namespace record_io
