/*
 * Flattens a nested layout into one list of fields with absolute columns, so rendering needs no
 * recursion. A recursive pass carries the current column through groups and notes the gaps between
 * fields and where a record ends if its items run out; a pass from the back then counts adjacent
 * fast exponent fields. A layout that doesn't fit this form yields no plan.
 */
#include "record_io/write/record_plan.h"

namespace record_io {

std::optional<RecordPlan> RecordPlan::of(RecordLayout layout) {
    RecordPlan plan;
    if (!plan.add(layout)) return std::nullopt;
    // One last stop for when no data field lacks an item; data_fields() relies on it by
    // subtracting one. A one-column literal, an integer of width 5 and another one-column literal
    // give stops {1, 1} and {3, 7}.
    plan.stops_.push_back({static_cast<std::uint32_t>(plan.fields_.size()), static_cast<std::uint32_t>(plan.length_)});
    // The runs, counted from the back.
    std::uint32_t run = 0;
    // Two Exponent10x4 fields, an integer and another Exponent10x4 get runs 2, 1, 0, 1.
    for (auto f = plan.fields_.rbegin(); f != plan.fields_.rend(); ++f) {
        run = f->render == FieldRender::Exponent10x4 ? run + 1 : 0;
        f->run = run;
    }
    return plan;
}

bool RecordPlan::add(RecordLayout layout) {
    for (const FieldSpec& spec : layout) {
        std::size_t width = spec.width;
        switch (spec.kind) {
            case FieldKind::RecordBreak:
                return false;
            case FieldKind::Skip:
                column_ += spec.count;
                if (column_ > kMaxColumns) return false;
                continue;
            case FieldKind::Group:
                if (spec.children.empty()) continue;  // nothing to repeat, however often
                for (std::uint32_t i = 0; i < spec.count; ++i) {
                    if (!add(spec.children)) return false;
                }
                continue;
            case FieldKind::Literal:
                width = spec.text.size();
                break;
            case FieldKind::Character:
                if (width == 0) return false;  // as wide as its item: no fixed columns behind it
                [[fallthrough]];
            case FieldKind::Integer:
            case FieldKind::RealExponent:
                // Given fewer items, the rendering stops in front of this field.
                stops_.push_back({static_cast<std::uint32_t>(fields_.size()), static_cast<std::uint32_t>(length_)});
                break;
        }
        // Width is tested alone first, so a huge literal cannot wrap the sum.
        if (width > kMaxColumns || column_ + width > kMaxColumns || fields_.size() == kMaxFields) return false;
        // Columns only grow from field to field: the skipped ones lie between two fields.
        if (column_ != field_end_) {
            skipped_.push_back({static_cast<std::uint32_t>(fields_.size()), static_cast<std::uint32_t>(field_end_),
                                static_cast<std::uint32_t>(column_ - field_end_)});
        }
        // The text stays a view, so the literal's characters must outlive the plan.
        PlannedField field{render_of(spec.kind, spec.width, spec.digits), 0, static_cast<std::uint32_t>(column_),
                           static_cast<std::uint32_t>(width), spec.digits, spec.text};
        if (field.render == FieldRender::Character) field.character = character_renderer(field.width);
        if (field.render == FieldRender::Integer) field.integer = integer_renderer(field.width, field.digits);
        fields_.push_back(field);
        column_ += width;
        field_end_ = column_;
        // An empty literal behind a skip also gets here: three columns, a skip of 2 and an empty
        // text make length 5.
        if (column_ > length_) length_ = column_;
    }
    return true;
}

}  // namespace record_io
