// Short builders for layout entries, so layouts read like their tables.
#pragma once

#include <cstdint>
#include <string_view>

#include "record_io/write/record_layout.h"

namespace record_io::fields {

// A text field; width 0 takes the item's own length.
constexpr FieldSpec character(std::uint32_t width) { return {.kind = FieldKind::Character, .width = width}; }
// An integer field that always shows at least one digit.
constexpr FieldSpec integer(std::uint32_t width) { return {.kind = FieldKind::Integer, .width = width, .digits = 1}; }
// The exponent field of the MESH records: ten columns, four digits.
constexpr FieldSpec real() { return {.kind = FieldKind::RealExponent, .width = 10, .digits = 4}; }
constexpr FieldSpec skip(std::uint32_t columns) { return {.kind = FieldKind::Skip, .count = columns}; }
constexpr FieldSpec literal(std::string_view text) { return {.kind = FieldKind::Literal, .text = text}; }
constexpr FieldSpec record_break() { return {.kind = FieldKind::RecordBreak}; }
constexpr FieldSpec group(std::uint32_t count, RecordLayout children) {
    return {.kind = FieldKind::Group, .count = count, .children = children};
}

}  // namespace record_io::fields
