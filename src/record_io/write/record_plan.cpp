/*
 * Flattens a layout into lists of fields, records and stops, so that rendering needs no walk
 * through groups. add recurses through the entries and passes those that print to add_field, which
 * gives them columns, while end_record opens the next record. Between fields, column_ runs ahead
 * of field_end_ by the columns skipped so far. finish has to come last, after a successful add,
 * because runs, signature and the final stop depend on the complete lists.
 */
#include "record_io/write/record_plan.h"

#include <limits>
#include <span>
#include <stdexcept>

namespace record_io {
namespace {

// The default is reached for Literal alone: add handles breaks, skips and groups before it asks.
constexpr FieldRender render_of(FieldKind kind, std::uint32_t width, std::uint32_t digits) {
    switch (kind) {
        case FieldKind::Character:
            return width == 0 ? FieldRender::Text : FieldRender::Character;
        case FieldKind::Integer:
            return FieldRender::Integer;
        case FieldKind::RealExponent:
            return width == 10 && digits == 4 ? FieldRender::Exponent10x4 : FieldRender::Exponent;
        default:
            return FieldRender::Literal;
    }
}

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
// The columns of a record that a plan's 32-bit columns can hold.
constexpr std::size_t kPlannedColumns = std::numeric_limits<std::uint32_t>::max();

}  // namespace

RecordPlan::RecordPlan(std::size_t max_items, std::size_t max_fields, std::size_t max_columns,
                       std::pmr::memory_resource* memory)
    : fields_(memory), records_(memory), stops_(memory), max_items_(max_items), max_fields_(max_fields),
      max_columns_(max_columns) {
    // One record exists from the start, so records_.back() is valid everywhere and an empty layout
    // gives one record of length 0.
    records_.push_back({0, 0, 0, 0, false});
}

std::optional<RecordPlan> RecordPlan::of(RecordLayout layout) {
    RecordPlan plan(kUnlimited, kMaxFields, kMaxColumns, std::pmr::new_delete_resource());
    if (!plan.add(layout)) return std::nullopt;
    plan.finish();
    return plan;
}

RecordPlan RecordPlan::for_items(RecordLayout layout, std::size_t items, std::pmr::memory_resource* memory) {
    RecordPlan plan(items, kUnlimited, kPlannedColumns, memory);
    if (!plan.add(layout)) throw std::length_error("record plan");
    plan.finish();
    return plan;
}

void RecordPlan::finish() {
    // The stop for a full set of items. When the items ran out, add_field has already pushed it in
    // front of the field left without one.
    if (!stopped_) stops_.push_back({static_cast<std::uint32_t>(records_.size() - 1),
                                     static_cast<std::uint32_t>(fields_.size()), records_.back().length});
    records_.back().end_field = static_cast<std::uint32_t>(fields_.size());
    // The runs of exponent fields side by side, counted from the back.
    std::uint32_t run = 0;
    for (auto f = fields_.rbegin(); f != fields_.rend(); ++f) {
        // In reverse order f - 1 is the field behind f; testing run first keeps the last field
        // from looking past the end. Fields at columns 0, 10 and 20 get runs 3, 2 and 1. No run
        // crosses records, as each record's first field has column 0.
        const bool joined = run != 0 && f->column + f->width == (f - 1)->column;
        run = f->render != FieldRender::Exponent10x4 ? 0 : joined ? run + 1 : 1;
        f->run = run;
    }
    // Otherwise signature_ stays 0, which no RecordShape matches. A literal followed by an integer
    // gives 0x51.
    if (records_.size() == 1 && !records_.back().moving && fields_.size() <= kMaxSignedFields) {
        FieldRender kinds[kMaxSignedFields];
        for (std::size_t i = 0; i < fields_.size(); ++i) kinds[i] = fields_[i].render;
        signature_ = kinds_signature(std::span<const FieldRender>(kinds, fields_.size()));
    }
}

// False means a limit was passed; running out of items still returns true.
bool RecordPlan::add(RecordLayout layout) {
    for (const FieldSpec& spec : layout) {
        if (stopped_) return true;
        std::uint32_t width = spec.width;
        switch (spec.kind) {
            case FieldKind::RecordBreak:
                end_record();
                continue;
            case FieldKind::Skip:
                // Writes nothing: the columns become blanks only when a field follows them.
                column_ = count_columns(column_, spec.count);
                continue;
            case FieldKind::Group:
                if (spec.children.empty()) continue;  // nothing to repeat, however often
                for (std::uint32_t i = 0; i < spec.count && !stopped_; ++i) {
                    if (!add(spec.children)) return false;
                }
                continue;
            case FieldKind::Literal:
                // Checked before the cast, which could cut a longer size down to 32 bits.
                if (spec.text.size() > max_columns_) return false;
                width = static_cast<std::uint32_t>(spec.text.size());
                break;
            case FieldKind::Character:
            case FieldKind::Integer:
            case FieldKind::RealExponent:
                break;
        }
        const FieldRender render = render_of(spec.kind, spec.width, spec.digits);
        // A Text field's columns come from its item: the plan gives it none.
        if (render == FieldRender::Text) width = 0;
        if (!add_field({render, 0, 0, width, spec.digits, spec.text}, spec.kind != FieldKind::Literal)) return false;
    }
    return true;
}

bool RecordPlan::add_field(PlannedField field, bool data) {
    // stops_ has items_ entries here, so the new one lands at the index stop_with looks up.
    if (data) {
        // Given fewer items, the rendering stops in front of this field.
        stops_.push_back({static_cast<std::uint32_t>(records_.size() - 1), static_cast<std::uint32_t>(fields_.size()),
                          records_.back().length});
        if (items_ == max_items_) {
            stopped_ = true;
            return true;
        }
        ++items_;
    }
    const std::size_t end = count_columns(column_, field.width);
    const std::size_t added = column_ != field_end_ ? 2 : 1;
    // A refused field leaves its stop and item counted, so the plan must be dropped, as both
    // callers do.
    if (end > max_columns_ || added > max_fields_ - fields_.size()) return false;
    // Columns only grow from field to field: the skipped ones lie between two fields, and
    // are blanked in every record that reaches the field behind them.
    if (column_ != field_end_) {
        // With the last field ending at 10 and 5 columns skipped, the blank takes columns 10 to 14
        // and the field starts at 15.
        fields_.push_back({FieldRender::Blank, 0, static_cast<std::uint32_t>(field_end_),
                           static_cast<std::uint32_t>(column_ - field_end_), 0, {}});
    }
    field.column = static_cast<std::uint32_t>(column_);
    if (field.render == FieldRender::Character) field.character = character_renderer(field.width);
    if (field.render == FieldRender::Integer) {
        field.integer = integer_renderer(field.width, field.digits);
        // planned::integer writes its pair at width - 2, which would wrap for a narrower field.
        field.pairs = field.width >= 2 && field.digits == 1;
    }
    if (field.render == FieldRender::Text) records_.back().moving = true;
    fields_.push_back(field);
    column_ = end;
    field_end_ = end;
    records_.back().length = static_cast<std::uint32_t>(end);
    return true;
}

// Columns skipped at the end are dropped here, and two breaks in a row leave an empty record
// between them.
void RecordPlan::end_record() {
    records_.back().end_field = static_cast<std::uint32_t>(fields_.size());
    records_.push_back({static_cast<std::uint32_t>(fields_.size()), 0, static_cast<std::uint32_t>(items_), 0, false});
    column_ = 0;
    field_end_ = 0;
}

}  // namespace record_io
