#include "convert/mesh_records.h"

#include "convert/encode_element_name.h"

namespace convert {

std::size_t render_element_ahead(const LineValues& values, NameRange range, const record_io::RecordPlan& plan,
                                 std::span<char> out) {
    const ElementLine line{values};
    const auto code = element_code(line.number(), range);
    if (!code) return 0;
    std::size_t length = 0;
    with_element_items(line, *code, [&](std::span<const record_io::OutputItem> items) {
        length = record_io::render_record(plan, items, out);
    });
    return length;
}

std::size_t render_connection_ahead(const LineValues& values, NameRange range, const record_io::RecordPlan& plan,
                                    std::span<char> out) {
    const ConnectionLine line{values};
    const auto first = element_code(line.first_number(), range);
    const auto second = element_code(line.second_number(), range);
    if (!first || !second) return 0;
    std::size_t length = 0;
    with_connection_items(line, *first, *second, [&](std::span<const record_io::OutputItem> items) {
        length = record_io::render_record(plan, items, out);
    });
    return length;
}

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
    const CodeChars code = encode_element_name(line.number(), range, out);
    with_element_items(line, code, [&](std::span<const record_io::OutputItem> items) {
        record_io::write_records(held, plan, items);
    });
}

// The connection record of a connection line.
void convert_connection(const ConnectionLine line, NameRange range, runtime::Unit& out, record_io::HeldUnit& held,
                        const record_io::RecordPlan& plan) {
    // The first number is encoded before the second, so the overflow message names the first too large.
    const CodeChars first = encode_element_name(line.first_number(), range, out);
    const CodeChars second = encode_element_name(line.second_number(), range, out);
    with_connection_items(line, first, second, [&](std::span<const record_io::OutputItem> items) {
        record_io::write_records(held, plan, items);
    });
}

}  // namespace convert
