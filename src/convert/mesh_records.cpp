/*
 * Formats an export line's values through a compiled plan into the caller's buffer, so the reading
 * thread can do this work. A length of 0 left in the buffer makes the writer convert the line
 * itself.
 */
#include "convert/mesh_records.h"

namespace convert {

void render_element_ahead(const LineValues& values, NameRange range, const record_io::RecordPlan& plan,
                          record_io::RenderedRecord& out) {
    const ElementLine line{values};
    // Set before the early return, since the buffer may still carry the length of an earlier
    // record.
    out.length = 0;
    const auto code = element_code(line.number(), range);
    if (!code) return;
    with_element_items(line, *code, [&](std::span<const record_io::OutputItem> items) {
        record_io::render_record(plan, items, out);
    });
}

void render_connection_ahead(const LineValues& values, NameRange range, const record_io::RecordPlan& plan,
                             record_io::RenderedRecord& out) {
    const ConnectionLine line{values};
    out.length = 0;
    const auto first = element_code(line.first_number(), range);
    const auto second = element_code(line.second_number(), range);
    if (!first || !second) return;
    with_connection_items(line, *first, *second, [&](std::span<const record_io::OutputItem> items) {
        record_io::render_record(plan, items, out);
    });
}

}  // namespace convert
