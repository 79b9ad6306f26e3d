/*
 * Turns parsed export lines into MESH records along two routes. The ahead functions look names up
 * and render into memory, answering a missing name with length 0 and no message; the convert
 * functions write to the held unit, and a missing name ends the run there. Both routes pass the
 * same items through the same shapes and plans, which keeps their records alike.
 */
#include "convert/mesh_records.h"

#include "convert/encode_element_name.h"

namespace convert {

// The name is split between code and remainder: 12345 has the hundreds 123, so the code is "ABC"
// and the integer field behind it gets 45.
std::size_t render_element_ahead(const LineValues& values, NameRange range, const record_io::RecordPlan& plan,
                                 std::span<char> out) {
    const ElementLine line{values};
    const auto code = element_code(line.number(), range);
    if (!code) return 0;
    return with_element_items(line, *code, [&](const auto&... items) {
        return record_io::render_record_of<ElementShape>(plan, out, items...);
    });
}

std::size_t render_connection_ahead(const LineValues& values, NameRange range, const record_io::RecordPlan& plan,
                                    std::span<char> out) {
    const ConnectionLine line{values};
    const auto first = element_code(line.first_number(), range);
    const auto second = element_code(line.second_number(), range);
    // One missing name is enough to render nothing, so no record with half its names is produced.
    if (!first || !second) return 0;
    return with_connection_items(line, *first, *second, [&](const auto&... items) {
        return record_io::render_record_of<ConnectionShape>(plan, out, items...);
    });
}

// The explicit span selects the overload above; its 0 for a missing name becomes the record's
// length.
void render_element_ahead(const LineValues& values, NameRange range, const record_io::RecordPlan& plan,
                          record_io::RenderedRecord& out) {
    out.length = static_cast<std::uint32_t>(render_element_ahead(values, range, plan, std::span<char>(out.columns)));
}

void render_connection_ahead(const LineValues& values, NameRange range, const record_io::RecordPlan& plan,
                             record_io::RenderedRecord& out) {
    out.length = static_cast<std::uint32_t>(render_connection_ahead(values, range, plan, std::span<char>(out.columns)));
}

// The element record of an element line; `held` is MESH's lock.
void convert_element(const ElementLine line, NameRange range, runtime::Unit& out, record_io::HeldUnit& held,
                     const record_io::RecordPlan& plan) {
    // Encoding comes before any field is written: it does not return for a number without a name,
    // so no part of that record precedes the message.
    const CodeChars code = encode_element_name(line.number(), range, out);
    with_element_items(line, code, [&](const auto&... items) {
        record_io::write_record_of<ElementShape>(held, plan, items...);
    });
}

// The connection record of a connection line.
void convert_connection(const ConnectionLine line, NameRange range, runtime::Unit& out, record_io::HeldUnit& held,
                        const record_io::RecordPlan& plan) {
    // The first number is encoded before the second, so the overflow message names the first too large.
    const CodeChars first = encode_element_name(line.first_number(), range, out);
    // Reached only when the first number has a name; both are settled before the record is begun.
    const CodeChars second = encode_element_name(line.second_number(), range, out);
    with_connection_items(line, first, second, [&](const auto&... items) {
        record_io::write_record_of<ConnectionShape>(held, plan, items...);
    });
}

}  // namespace convert
