#include "record_io/write/record_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>

#include "record_io/failure_numbers.h"
#include "record_io/write/field_render.h"
#include "record_io/write/record_plan.h"

namespace record_io {
namespace {

using failure::kEndFileError;
using failure::kReadOnly;
using failure::kRecordOverflow;
using failure::kWriteError;

// The renderers of each kind of data field for an item; an item of another type than the
// field takes renders as asterisks.
[[gnu::always_inline]] inline void render_real_10_4(const OutputItem& item, char* out) {
    if (const auto* value = std::get_if<double>(&item)) return render_exponent_10_4(*value, out);
    if (const auto* value = std::get_if<float>(&item)) return render_exponent_10_4(*value, out);
    fill_columns(out, 10, '*');
}

[[gnu::always_inline]] inline void render_real(const OutputItem& item, std::uint32_t width, std::uint32_t digits,
                                               char* out) {
    if (const auto* value = std::get_if<double>(&item)) return render_exponent(*value, width, digits, out);
    if (const auto* value = std::get_if<float>(&item)) return render_exponent(*value, width, digits, out);
    fill_columns(out, width, '*');
}

[[gnu::always_inline]] inline void render_whole(const OutputItem& item, std::uint32_t width, std::uint32_t digits,
                                                char* out) {
    if (const auto* value = std::get_if<std::int32_t>(&item)) return render_integer(*value, width, digits, out);
    fill_columns(out, width, '*');
}

[[gnu::always_inline]] inline void render_text(const OutputItem& item, std::uint32_t width, char* out) {
    if (const auto* text = std::get_if<std::string_view>(&item)) return render_character(*text, width, out);
    fill_columns(out, width, '*');
}

// Renders an item into the `width` columns of a character, integer or exponent field.
[[gnu::always_inline]] inline void render_item(FieldRender render, std::uint32_t width, std::uint32_t digits,
                                               const OutputItem& item, char* out) {
    switch (render) {
        case FieldRender::Exponent10x4:
            return render_real_10_4(item, out);
        case FieldRender::Exponent:
            return render_real(item, width, digits, out);
        case FieldRender::Integer:
            return render_whole(item, width, digits, out);
        case FieldRender::Character:
            return render_text(item, width, out);
        case FieldRender::Literal:
            break;
    }
    fill_columns(out, width, '*');
}

// Renders the planned fields from `f` to `end` into the record at `data`, one item for
// each data field. A run of MESH exponent fields is rendered in one loop of its own.
[[gnu::always_inline]] inline void render_planned(const PlannedField* f, const PlannedField* const end,
                                                 const OutputItem* item, char* data) {
    while (f != end) {
        char* out = data + f->column;
        switch (f->render) {
            case FieldRender::Literal:
                copy_columns(out, f->text.data(), f->width);
                break;
            case FieldRender::Exponent10x4: {
                // The run ends inside the plan's fields, perhaps behind `end`.
                const PlannedField* const run_end = std::min(f + f->run, end);
                for (; f != run_end - 1; ++f) render_real_10_4(*item++, data + f->column);
                render_real_10_4(*item++, data + f->column);
                break;
            }
            case FieldRender::Exponent:
                render_real(*item++, f->width, f->digits, out);
                break;
            case FieldRender::Integer:
                if (const auto* value = std::get_if<std::int32_t>(item++)) {
                    f->integer(*value, f->width, f->digits, out);
                } else {
                    fill_columns(out, f->width, '*');
                }
                break;
            case FieldRender::Character:
                if (const auto* text = std::get_if<std::string_view>(item++)) {
                    f->character(*text, f->width, out);
                } else {
                    fill_columns(out, f->width, '*');
                }
                break;
            default:
                __builtin_unreachable();  // the plan holds nothing else: no range check per field
        }
        ++f;
    }
}

// The record's bytes (the area up to `length`) and the terminator leave in one write; the
// first record of a unit that carries the mark then cuts whatever an older file held behind it.
[[gnu::always_inline]] inline void send_record(UnitIo& unit, std::size_t length) {
    const std::string_view terminator = terminator_bytes(unit.terminator);
    char* bytes = unit.output.data();
    // One or two bytes, into the room kept behind the last column.
    bytes[length] = terminator[0];
    if (terminator.size() > 1) bytes[length + 1] = terminator[1];
    unit.output.touched(length + terminator.size());
    if (const ErrorCode error = unit.sink->write({bytes, length + terminator.size()})) {
        fail_unit(unit, kWriteError, error);
    }
    if (unit.end_after_next_record) [[unlikely]] {
        if (const ErrorCode error = unit.sink->set_end()) fail_unit(unit, kWriteError, error);
        unit.end_after_next_record = false;
    }
}

// The fields of a plan up to `stop`, into an area long enough for them. Nothing is blanked
// first: the fields cover their columns, and only the columns skipped between them are
// blanked, where an earlier record may have written them.
[[gnu::always_inline]] inline void render_plan(const RecordPlan& plan, RecordPlan::Stop stop, const OutputItem* items,
                                              OutputRecord& record) {
    char* const data = record.data();
    const std::size_t dirty = record.touched_columns();
    for (const RecordPlan::Skipped& skipped : plan.skipped()) {
        if (skipped.field >= stop.fields || skipped.column >= dirty) break;
        fill_columns(data + skipped.column, skipped.count, ' ');
    }
    render_planned(plan.fields(), plan.fields() + stop.fields, items, data);
}

// One write_records call: the walk over the layout (or the pass over a plan) and the record
// being built.
class RecordBuilder {
public:
    RecordBuilder(UnitIo& unit, std::span<const OutputItem> items)
        : unit_(unit), record_(unit.output), items_(items) {}
    RecordBuilder(const RecordBuilder&) = delete;
    RecordBuilder& operator=(const RecordBuilder&) = delete;
    // Also when a failure leaves the record unfinished (a failure route that leaves by an
    // exception): the next record still blanks what this one wrote.
    ~RecordBuilder() { record_.touched(length_); }

    void run(RecordLayout layout) {
        begin_record();
        walk(layout);
        end_record();
    }

    // The fields stand at fixed columns: the area is made long enough once, then each field
    // is rendered in place.
    void run(const RecordPlan& plan) {
        begin_planned_record();
        const RecordPlan::Stop stop = plan.stop_with(items_.size());
        if (stop.length > room_) make_room(stop.length);
        length_ = stop.length;
        render_plan(plan, stop, items_.data(), record_);
        end_record();
    }

private:
    // Walks the entries in order; false when it stopped at a data entry without an item.
    bool walk(RecordLayout layout) {
        for (const FieldSpec& spec : layout) {
            switch (spec.kind) {
                case FieldKind::Literal:
                    copy(spec.text);
                    break;
                case FieldKind::Skip:
                    // Writes nothing and leaves the length alone: trailing skips add nothing.
                    column_ = count_columns(column_, spec.count);
                    break;
                case FieldKind::RecordBreak:
                    end_record();
                    begin_record();
                    break;
                case FieldKind::Group:
                    if (spec.children.empty()) break;  // nothing to repeat, however often
                    for (std::uint32_t i = 0; i < spec.count; ++i) {
                        if (!walk(spec.children)) return false;
                    }
                    break;
                case FieldKind::Character:
                case FieldKind::Integer:
                case FieldKind::RealExponent:
                    if (next_item_ == items_.size()) return false;
                    data_field(spec, items_[next_item_++]);
                    break;
            }
        }
        return true;
    }

    // Without a width a character field is the text itself (one asterisk for another item).
    void data_field(const FieldSpec& spec, const OutputItem& item) {
        if (spec.kind == FieldKind::Character && spec.width == 0) {
            if (const auto* text = std::get_if<std::string_view>(&item)) return copy(*text);
            return asterisks(1);
        }
        render_item(render_of(spec.kind, spec.width, spec.digits), spec.width, spec.digits, item, field(spec.width));
    }

    void copy(std::string_view text) {
        char* out = field(text.size());
        if (!text.empty()) std::memcpy(out, text.data(), text.size());
    }

    void asterisks(std::size_t width) { fill_columns(field(width), width, '*'); }

    // Claims `width` columns at the current column, growing the area when needed; the caller
    // fills them. Failure 66 when the record passes a fixed record length or cannot grow.
    char* field(std::size_t width) {
        const std::size_t end = count_columns(column_, width);
        if (end > room_) make_room(end);
        char* out = data_ + column_;
        column_ = end;
        if (end > length_) length_ = end;
        return out;
    }

    // Out of line: the rare case, kept from the body of every field.
    [[gnu::noinline]] void make_room(std::size_t end) {
        const std::size_t limit = unit_.fixed_record_length;
        if (limit != 0 && end > limit) fail_unit(unit_, kRecordOverflow);
        try {
            record_.reserve(end);
        } catch (const std::bad_alloc&) {
            fail_unit(unit_, kRecordOverflow);
        } catch (const std::length_error&) {
            fail_unit(unit_, kRecordOverflow);
        }
        take_area();
    }

    // The area's start and the columns a field may reach without make_room: within the area
    // and within a fixed record length.
    void take_area() {
        data_ = record_.data();
        room_ = record_.columns();
        const std::size_t limit = unit_.fixed_record_length;
        if (limit != 0 && limit < room_) room_ = limit;
    }

    // Column arithmetic that saturates instead of wrapping; the area can never reach the top.
    static std::size_t count_columns(std::size_t column, std::size_t columns) {
        constexpr std::size_t top = std::numeric_limits<std::size_t>::max();
        return columns > top - column ? top : column + columns;
    }

    void begin_record() {
        try {
            record_.begin_record();
        } catch (const std::bad_alloc&) {
            fail_unit(unit_, kRecordOverflow);
        }
        take_area();
        column_ = 0;
        length_ = 0;
    }

    // As begin_record, without blanking what the previous record wrote.
    void begin_planned_record() {
        if (!record_.allocated()) [[unlikely]] {
            try {
                record_.allocate();
            } catch (const std::bad_alloc&) {
                fail_unit(unit_, kRecordOverflow);
            }
        }
        take_area();
    }

    void end_record() { send_record(unit_, length_); }

    UnitIo& unit_;
    OutputRecord& record_;
    std::span<const OutputItem> items_;
    std::size_t next_item_ = 0;
    std::size_t column_ = 0;  // zero-based: the next column to write
    std::size_t length_ = 0;  // columns of the record so far
    char* data_ = nullptr;
    std::size_t room_ = 0;
};

}  // namespace

void write_records(UnitIo& unit, RecordLayout layout, std::span<const OutputItem> items) {
    const auto hold = hold_for_write(unit);
    if (unit.read_only) fail_unit(unit, kReadOnly);
    // Items left over behind the end of the layout are not written.
    RecordBuilder(unit, items).run(layout);
}

void write_records(UnitIo& unit, const RecordPlan& plan, std::span<const OutputItem> items) {
    HeldUnit held(unit);
    write_records(held, plan, items);
}

void write_records(HeldUnit& held, const RecordPlan& plan, std::span<const OutputItem> items) {
    UnitIo& unit = held.io;
    if (unit.read_only) fail_unit(unit, kReadOnly);
    // The common case, an area that already holds the record, without the builder; the
    // builder allocates or grows the area first, or reports that it cannot.
    const RecordPlan::Stop stop = plan.stop_with(items.size());
    const std::size_t limit = unit.fixed_record_length;
    const bool fits =
        unit.output.allocated() && stop.length <= unit.output.columns() && (limit == 0 || stop.length <= limit);
    if (!fits) [[unlikely]] {
        return RecordBuilder(unit, items).run(plan);
    }
    render_plan(plan, stop, items.data(), unit.output);
    send_record(unit, stop.length);
}

std::size_t render_record(const RecordPlan& plan, std::span<const OutputItem> items, std::span<char> out) {
    const RecordPlan::Stop stop = plan.stop_with(items.size());
    if (stop.length > out.size()) return 0;
    char* const data = out.data();
    // The area may have held anything before: every skipped column is blanked.
    for (const RecordPlan::Skipped& skipped : plan.skipped()) {
        if (skipped.field >= stop.fields) break;
        fill_columns(data + skipped.column, skipped.count, ' ');
    }
    render_planned(plan.fields(), plan.fields() + stop.fields, items.data(), data);
    return stop.length;
}

bool render_record(const RecordPlan& plan, std::span<const OutputItem> items, RenderedRecord& out) {
    if (plan.stop_with(items.size()).length > out.columns.size()) return false;
    out.length = static_cast<std::uint32_t>(render_record(plan, items, std::span<char>(out.columns)));
    return true;
}

bool write_rendered(HeldUnit& held, const RenderedRecord& record) {
    UnitIo& unit = held.io;
    if (unit.read_only) fail_unit(unit, kReadOnly);
    const std::size_t limit = unit.fixed_record_length;
    const std::size_t length = record.length;
    if (!unit.output.allocated() || length > unit.output.columns() || (limit != 0 && length > limit)) [[unlikely]] {
        return false;
    }
    copy_columns(unit.output.data(), record.columns.data(), length);
    send_record(unit, length);
    return true;
}

void write_rendered_records(HeldUnit& held, std::span<const char> records) {
    UnitIo& unit = held.io;
    if (unit.read_only) fail_unit(unit, kReadOnly);
    if (const ErrorCode error = unit.sink->write(records)) fail_unit(unit, kWriteError, error);
    if (unit.end_after_next_record) [[unlikely]] {
        if (const ErrorCode error = unit.sink->set_end()) fail_unit(unit, kWriteError, error);
        unit.end_after_next_record = false;
    }
}

void end_file(UnitIo& unit) {
    const auto hold = hold_for_write(unit);
    if (const ErrorCode error = unit.sink->flush()) fail_unit(unit, kWriteError, error);
    if (const ErrorCode error = unit.sink->set_end()) fail_unit(unit, kEndFileError, error);
    unit.end_after_next_record = false;
}

}  // namespace record_io
