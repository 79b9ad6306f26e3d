// The items of the MESH records of export lines, in the order of their layouts, and the
// rendering of those records ahead of their turn.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "convert/element_name.h"
#include "convert/line_queue.h"
#include "record_io/write/record_plan.h"
#include "record_io/write/record_shape.h"
#include "record_io/write/record_writer.h"
#include "runtime/units/units.h"

namespace convert {

// The column between the coordinates that the export does not give.
inline constexpr float kZeroColumn = 0.0f;

inline std::string_view code_text(const CodeChars& code) { return {code.data(), code.size()}; }

// The shapes of the element and connection records' plans (mesh_layouts.cpp): their records
// render field by field as compiled, without a choice per field.
using record_io::FieldRender;
using ElementShape = record_io::RecordShape<FieldRender::Character, FieldRender::Integer, FieldRender::Blank,
                                            FieldRender::Integer, FieldRender::Exponent10x4, FieldRender::Exponent10x4,
                                            FieldRender::Exponent10x4, FieldRender::Exponent10x4,
                                            FieldRender::Exponent10x4, FieldRender::Exponent10x4>;
using ConnectionShape =
    record_io::RecordShape<FieldRender::Character, FieldRender::Integer, FieldRender::Character, FieldRender::Integer,
                           FieldRender::Blank, FieldRender::Integer, FieldRender::Exponent10x4,
                           FieldRender::Exponent10x4, FieldRender::Exponent10x4, FieldRender::Exponent10x4,
                           FieldRender::Exponent10x4>;

// Calls `use` with the element record's items: name (code and number modulo 100), attribute,
// R1, R2, the zero column, R3 to R5.
template <typename Use>
[[gnu::always_inline]] inline decltype(auto) with_element_items(const ElementLine line, const CodeChars& code, Use&& use) {
    return use(code_text(code), line.number() % 100, line.attribute(), line.r(1), line.r(2), kZeroColumn, line.r(3),
               line.r(4), line.r(5));
}

// Calls `use` with the connection record's items: both names, attribute, R1 to R4, the zero column.
template <typename Use>
[[gnu::always_inline]] inline decltype(auto) with_connection_items(const ConnectionLine line, const CodeChars& first,
                                                                   const CodeChars& second, Use&& use) {
    return use(code_text(first), line.first_number() % 100, code_text(second), line.second_number() % 100,
               line.attribute(), line.r(1), line.r(2), line.r(3), line.r(4), kZeroColumn);
}

// The record of a line rendered ahead, away from MESH; nothing rendered (length 0) when an
// element number has no name: the conversion reports that in its turn.
void render_element_ahead(const LineValues& values, NameRange range, const record_io::RecordPlan& plan,
                          record_io::RenderedRecord& out);
void render_connection_ahead(const LineValues& values, NameRange range, const record_io::RecordPlan& plan,
                             record_io::RenderedRecord& out);
// The same into the area `out`: the record's length, 0 when nothing is rendered (a number
// without a name, or a record longer than the area).
std::size_t render_element_ahead(const LineValues& values, NameRange range, const record_io::RecordPlan& plan,
                                 std::span<char> out);
std::size_t render_connection_ahead(const LineValues& values, NameRange range, const record_io::RecordPlan& plan,
                                    std::span<char> out);

// Names the line's elements and writes its record to MESH (`out`, whose lock `held` is): a
// number without a name is reported here, and ends the run.
void convert_element(const ElementLine line, NameRange range, runtime::Unit& out, record_io::HeldUnit& held,
                     const record_io::RecordPlan& plan);
void convert_connection(const ConnectionLine line, NameRange range, runtime::Unit& out, record_io::HeldUnit& held,
                        const record_io::RecordPlan& plan);

}  // namespace convert
