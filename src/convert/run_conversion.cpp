#include "convert/run_conversion.h"

#include <cstdint>

#include "convert/encode_element_name.h"
#include "convert/mesh_layouts.h"
#include "platform/float_control.h"
#include "record_io/free_form_reader.h"
#include "record_io/record_writer.h"
#include "runtime/units.h"

namespace convert {
namespace {

using record_io::InputItem;
using record_io::OutputItem;

// Variables of one line of a block. They live for the whole block, so a value that a read
// leaves unassigned keeps the previous line's value; before the first line they hold zero.
struct ElementLine {
    std::int32_t number = 0;
    std::int32_t attribute = 0;
    double r[5] = {};
};

struct ConnectionLine {
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::int32_t attribute = 0;
    double r[4] = {};
};

constexpr float kZeroColumn = 0.0f;

void convert_elements(runtime::Unit& in, runtime::Unit& out, std::int32_t count) {
    ElementLine line;
    const InputItem items[] = {
        InputItem::of(line.number), InputItem::of(line.attribute), InputItem::of(line.r[0]),
        InputItem::of(line.r[1]),   InputItem::of(line.r[2]),      InputItem::of(line.r[3]),
        InputItem::of(line.r[4]),
    };
    for (std::int32_t i = 0; i < count; ++i) {
        record_io::read_values(in.io, items);
        const CodeChars code = encode_element_name(line.number, out);
        const OutputItem record[] = {
            std::string_view(code.data(), code.size()),
            line.number % 100,
            line.attribute,
            line.r[0],
            line.r[1],
            kZeroColumn,
            line.r[2],
            line.r[3],
            line.r[4],
        };
        record_io::write_records(out.io, layouts::kElementRecord, record);
    }
}

void convert_connections(runtime::Unit& in, runtime::Unit& out, std::int32_t count) {
    ConnectionLine line;
    const InputItem items[] = {
        InputItem::of(line.first), InputItem::of(line.second), InputItem::of(line.attribute),
        InputItem::of(line.r[0]),  InputItem::of(line.r[1]),   InputItem::of(line.r[2]),
        InputItem::of(line.r[3]),
    };
    for (std::int32_t i = 0; i < count; ++i) {
        record_io::read_values(in.io, items);
        // The first number is encoded before the second, so the overflow message names the first too large.
        const CodeChars first = encode_element_name(line.first, out);
        const CodeChars second = encode_element_name(line.second, out);
        const OutputItem record[] = {
            std::string_view(first.data(), first.size()),
            line.first % 100,
            std::string_view(second.data(), second.size()),
            line.second % 100,
            line.attribute,
            line.r[0],
            line.r[1],
            line.r[2],
            line.r[3],
            kZeroColumn,
        };
        record_io::write_records(out.io, layouts::kConnectionRecord, record);
    }
}

}  // namespace

void run_conversion() {
    platform::set_subnormal_flush();

    runtime::Unit& in = runtime::connect_unit(1, "mesh_export.txt", "FORMATTED", "OLD");
    runtime::Unit& out = runtime::connect_unit(2, "MESH", "FORMATTED", "UNKNOWN");

    std::int32_t element_count = 0;
    std::int32_t connection_count = 0;
    const InputItem counts[] = {InputItem::of(element_count), InputItem::of(connection_count)};
    record_io::read_values(in.io, counts);

    record_io::Text80 header;
    record_io::read_text(in.io, header);
    const OutputItem eleme[] = {std::string_view("ELEME")};
    record_io::write_records(out.io, layouts::kBlockHeader, eleme);

    convert_elements(in, out, element_count);

    record_io::read_text(in.io, header);
    record_io::write_records(out.io, layouts::kBlockSeparator, {});

    convert_connections(in, out, connection_count);

    const OutputItem blank[] = {std::string_view(" ")};
    record_io::write_records(out.io, layouts::kFinalRecord, blank);
    record_io::end_file(out.io);
}

}  // namespace convert
