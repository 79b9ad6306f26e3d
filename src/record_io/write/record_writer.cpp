#include "record_io/write/record_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory_resource>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>

#include "record_io/failure_numbers.h"
#include "record_io/write/field_render.h"
#include "record_io/write/planned_field_render.h"
#include "record_io/write/record_plan.h"

namespace record_io {
namespace {

using failure::kEndFileError;
using failure::kReadOnly;
using failure::kRecordOverflow;
using failure::kWriteError;

// The exponent fields for an item: a real of either width, or asterisks for another item.
template <typename Render>
[[gnu::always_inline]] inline void render_real(const OutputItem& item, const PlannedField& f, char* out, Render render) {
    if (const auto* value = std::get_if<double>(&item)) return render(*value);
    if (const auto* value = std::get_if<float>(&item)) return render(*value);
    planned::wrong_item(f, out);
}

// Renders the planned fields from `f` to `end` into the record at `data`, one item for each
// data field: the pass of every record whose fields are not known when compiled. A run of
// MESH exponent fields side by side is rendered in one loop of its own; a Text field moves
// every column behind it by the columns its item takes.
[[gnu::always_inline]] inline void render_fields(const PlannedField* f, const PlannedField* const end,
                                                const OutputItem* item, char* data) {
    while (f != end) {
        char* out = data + f->column;
        switch (f->render) {
            case FieldRender::Literal:
                planned::literal(*f, out);
                break;
            case FieldRender::Blank:
                planned::blank(*f, out);
                break;
            case FieldRender::Exponent10x4: {
                // The run's fields stand side by side; it ends inside the plan's fields,
                // perhaps behind `end`.
                const std::size_t run = std::min<std::size_t>(f->run, static_cast<std::size_t>(end - f));
                const OutputItem* const run_end = item + run;
                for (; item != run_end; ++item, out += 10) {
                    render_real(*item, *f, out, [out](auto value) { planned::exponent_10_4(value, out); });
                }
                f += run - 1;
                break;
            }
            case FieldRender::Exponent:
                render_real(*item++, *f, out, [f, out](auto value) { planned::exponent(*f, value, out); });
                break;
            case FieldRender::Integer:
                if (const auto* value = std::get_if<std::int32_t>(item++)) {
                    planned::integer(*f, *value, out);
                } else {
                    planned::wrong_item(*f, out);
                }
                break;
            case FieldRender::Character:
                if (const auto* text = std::get_if<std::string_view>(item++)) {
                    planned::character(*f, *text, out);
                } else {
                    planned::wrong_item(*f, out);
                }
                break;
            case FieldRender::Text:
                // The text itself; one asterisk for another item.
                if (const auto* text = std::get_if<std::string_view>(item++)) {
                    copy_columns(out, text->data(), text->size());
                    data += text->size();
                } else {
                    *out = '*';
                    data += 1;
                }
                break;
            default:
                __builtin_unreachable();  // the plan holds nothing else: no range check per field
        }
        ++f;
    }
}

// The columns the items of the Text fields from `f` to `end` take. Out of line: only records
// with such a field need it.
[[gnu::noinline]] std::size_t moved_columns(const PlannedField* f, const PlannedField* const end,
                                           const OutputItem* item) {
    std::size_t moved = 0;
    for (; f != end; ++f) {
        if (f->render == FieldRender::Literal || f->render == FieldRender::Blank) continue;
        if (f->render == FieldRender::Text) {
            const auto* text = std::get_if<std::string_view>(item);
            moved = count_columns(moved, text != nullptr ? text->size() : 1);
        }
        ++item;
    }
    return moved;
}

// One record of a plan as far as the items reach: its fields, their items and its length.
struct Extent {
    const PlannedField* first;
    const PlannedField* end;
    const OutputItem* items;
    std::size_t length;
};

[[gnu::always_inline]] inline Extent extent_of(const RecordPlan& plan, std::uint32_t r, RecordPlan::Stop stop,
                                              const OutputItem* items) {
    const RecordPlan::Record& record = plan.records()[r];
    const bool last = r == stop.record;
    Extent extent{plan.fields() + record.first_field, plan.fields() + (last ? stop.fields : record.end_field),
                  items + record.first_item, last ? stop.length : record.length};
    if (record.moving) [[unlikely]] {
        extent.length = count_columns(extent.length, moved_columns(extent.first, extent.end, extent.items));
    }
    return extent;
}

// Whether the unit's record area holds a record of `length` columns as it stands.
[[gnu::always_inline]] inline bool area_holds(const UnitIo& unit, std::size_t length) {
    const std::size_t limit = unit.fixed_record_length;
    return unit.output.allocated() && length <= unit.output.columns() && (limit == 0 || length <= limit);
}

// Allocates or grows the area for a record of `length` columns. Failure 66 when the record
// passes a fixed record length or the area cannot be had. Out of line: the rare case.
[[gnu::noinline]] void make_room(UnitIo& unit, std::size_t length) {
    const std::size_t limit = unit.fixed_record_length;
    if (limit != 0 && length > limit) fail_unit(unit, kRecordOverflow);
    try {
        unit.output.allocate();
        unit.output.reserve(length);
    } catch (const std::bad_alloc&) {
        fail_unit(unit, kRecordOverflow);
    } catch (const std::length_error&) {
        fail_unit(unit, kRecordOverflow);
    }
}

// The unit's area, made to hold a record of `length` columns (failure 66 where it cannot).
[[gnu::always_inline]] inline char* area_for(UnitIo& unit, std::size_t length) {
    if (!area_holds(unit, length)) [[unlikely]] {
        make_room(unit, length);
    }
    return unit.output.data();
}

// The first record of a unit that carries the mark cuts whatever an older file held behind it.
[[gnu::always_inline]] inline void end_if_marked(UnitIo& unit) {
    if (unit.end_after_next_record) [[unlikely]] {
        if (const ErrorCode error = unit.sink->set_end()) fail_unit(unit, kWriteError, error);
        unit.end_after_next_record = false;
    }
}

// The record's bytes (the area up to `length`) and the terminator leave in one write.
[[gnu::always_inline]] inline void send_record(UnitIo& unit, std::size_t length) {
    const std::string_view terminator = terminator_bytes(unit.terminator);
    char* bytes = unit.output.data();
    // One or two bytes, into the room kept behind the last column.
    bytes[length] = terminator[0];
    if (terminator.size() > 1) bytes[length + 1] = terminator[1];
    if (const ErrorCode error = unit.sink->write({bytes, length + terminator.size()})) {
        fail_unit(unit, kWriteError, error);
    }
    end_if_marked(unit);
}

// Renders the plan's records for the items in place, each into the unit's area, and writes
// each as it ends. Nothing needs blanking first: the fields and the skipped columns between
// them cover every column up to the record's length.
[[gnu::always_inline]] inline void write_planned(UnitIo& unit, const RecordPlan& plan,
                                                std::span<const OutputItem> items) {
    if (unit.read_only) fail_unit(unit, kReadOnly);
    const RecordPlan::Stop stop = plan.stop_with(items.size());
    for (std::uint32_t r = 0; r <= stop.record; ++r) {
        const Extent extent = extent_of(plan, r, stop, items.data());
        render_fields(extent.first, extent.end, extent.items, area_for(unit, extent.length));
        send_record(unit, extent.length);
    }
}

// The room for the plan of a layout of a few fields, its growth steps included.
constexpr std::size_t kPlanScratch = 4096;

}  // namespace

void write_records(UnitIo& unit, RecordLayout layout, std::span<const OutputItem> items) {
    const auto hold = hold_for_write(unit);
    if (unit.read_only) fail_unit(unit, kReadOnly);
    // Compiled for these items: the entries behind the first data entry without an item, and
    // items left over behind the end of the layout, are not written. A layout of a few fields
    // compiles without the heap, so the records written once (the block header, the final
    // record, the overflow message) need no more memory than the unit's area.
    alignas(std::max_align_t) std::byte scratch[kPlanScratch];
    std::pmr::monotonic_buffer_resource memory(scratch, sizeof scratch, std::pmr::new_delete_resource());
    std::optional<RecordPlan> plan;
    try {
        plan.emplace(RecordPlan::for_items(layout, items.size(), &memory));
    } catch (const std::bad_alloc&) {
        fail_unit(unit, kRecordOverflow);
    } catch (const std::length_error&) {
        fail_unit(unit, kRecordOverflow);
    }
    write_planned(unit, *plan, items);
}

char* record_area(HeldUnit& held, std::size_t length) {
    UnitIo& unit = held.io;
    if (unit.read_only) fail_unit(unit, kReadOnly);
    return area_for(unit, length);
}

void send_record(HeldUnit& held, std::size_t length) { send_record(held.io, length); }

void write_records(UnitIo& unit, const RecordPlan& plan, std::span<const OutputItem> items) {
    HeldUnit held(unit);
    write_planned(unit, plan, items);
}

void write_records(HeldUnit& held, const RecordPlan& plan, std::span<const OutputItem> items) {
    write_planned(held.io, plan, items);
}

std::size_t render_record(const RecordPlan& plan, std::span<const OutputItem> items, std::span<char> out) {
    const RecordPlan::Stop stop = plan.stop_with(items.size());
    // Records ahead are rendered one at a time.
    if (stop.record != 0) return 0;
    const Extent extent = extent_of(plan, 0, stop, items.data());
    if (extent.length > out.size()) return 0;
    render_fields(extent.first, extent.end, extent.items, out.data());
    return extent.length;
}

bool render_record(const RecordPlan& plan, std::span<const OutputItem> items, RenderedRecord& out) {
    const std::size_t length = render_record(plan, items, std::span<char>(out.columns));
    out.length = static_cast<std::uint32_t>(length);
    return length != 0;
}

bool write_rendered(HeldUnit& held, const RenderedRecord& record) {
    UnitIo& unit = held.io;
    if (unit.read_only) fail_unit(unit, kReadOnly);
    if (!area_holds(unit, record.length)) [[unlikely]] {
        return false;
    }
    copy_columns(unit.output.data(), record.columns.data(), record.length);
    send_record(unit, record.length);
    return true;
}

void write_rendered_records(HeldUnit& held, std::span<const char> records) {
    UnitIo& unit = held.io;
    if (unit.read_only) fail_unit(unit, kReadOnly);
    if (const ErrorCode error = unit.sink->write(records)) fail_unit(unit, kWriteError, error);
    end_if_marked(unit);
}

void end_file(UnitIo& unit) {
    const auto hold = hold_for_write(unit);
    if (const ErrorCode error = unit.sink->flush()) fail_unit(unit, kWriteError, error);
    if (const ErrorCode error = unit.sink->set_end()) fail_unit(unit, kEndFileError, error);
    unit.end_after_next_record = false;
}

}  // namespace record_io

