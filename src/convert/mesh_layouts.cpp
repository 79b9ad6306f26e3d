#include "convert/mesh_layouts.h"

namespace convert::layouts {
namespace {
using record_io::FieldKind;
using record_io::FieldSpec;

constexpr FieldSpec character(std::uint32_t width) { return {.kind = FieldKind::Character, .width = width}; }
constexpr FieldSpec integer(std::uint32_t width) { return {.kind = FieldKind::Integer, .width = width, .digits = 1}; }
constexpr FieldSpec real() { return {.kind = FieldKind::RealExponent, .width = 10, .digits = 4}; }
constexpr FieldSpec skip(std::uint32_t columns) { return {.kind = FieldKind::Skip, .count = columns}; }
constexpr FieldSpec literal(std::string_view text) { return {.kind = FieldKind::Literal, .text = text}; }
constexpr FieldSpec record_break() { return {.kind = FieldKind::RecordBreak}; }

constexpr FieldSpec block_header[] = {character(5)};

constexpr FieldSpec element_record[] = {
    character(3), integer(2), skip(10), integer(5), real(), real(), real(), real(), real(), real(),
};

constexpr FieldSpec block_separator[] = {literal(" "), record_break(), literal("CONNE")};

constexpr FieldSpec element_name[] = {character(3), integer(2)};
constexpr FieldSpec connection_record[] = {
    {.kind = FieldKind::Group, .count = 2, .children = element_name},
    skip(15), integer(5), real(), real(), real(), real(), real(),
};

constexpr FieldSpec final_record[] = {character(0)};

// The literals and the record break behind the only item are still written.
constexpr FieldSpec overflow_message[] = {
    literal("NUMBER OF ELEMENTS READ SO FAR, "),
    integer(6),
    literal(", EXCEEDS ALLOWABLE MAXIMUM OF 359999 ELEMENTS."),
    record_break(),
    literal("MODIFICATION OF THIS PROGRAM IS NECESSARY TO CONTINUE."),
};
}  // namespace

const record_io::RecordLayout kBlockHeader{block_header};
const record_io::RecordLayout kElementRecord{element_record};
const record_io::RecordLayout kBlockSeparator{block_separator};
const record_io::RecordLayout kConnectionRecord{connection_record};
const record_io::RecordLayout kFinalRecord{final_record};
const record_io::RecordLayout kOverflowMessage{overflow_message};

}  // namespace convert::layouts
