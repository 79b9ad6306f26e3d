/*
 * Defines the fixed columns of MESH records as field lists, wraps each list in a layout for the
 * record writer, and compiles the element and connection lists into plans. The shapes in
 * mesh_records.h repeat those two lists field by field, so a field added, removed or reordered
 * here must change there too, along with the items passed.
 */
#include "convert/mesh_layouts.h"

#include "record_io/write/field_specs.h"

namespace convert::layouts {
namespace {
using record_io::FieldSpec;
using namespace record_io::fields;

constexpr FieldSpec block_header[] = {character(5)};

// 3 + 2 + 10 + 5 columns and six reals of 10 make 80.
constexpr FieldSpec element_record[] = {
    character(3), integer(2), skip(10), integer(5), real(), real(), real(), real(), real(), real(),
};

constexpr FieldSpec block_separator[] = {literal(" "), record_break(), literal("CONNE")};

constexpr FieldSpec element_name[] = {character(3), integer(2)};
// The group lays out both names, 2 * (3 + 2) = 10 columns; with 15 blank, 5 and five reals of 10
// that is 80.
constexpr FieldSpec connection_record[] = {
    group(2, element_name), skip(15), integer(5), real(), real(), real(), real(), real(),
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
// The smallest number reported here, 4665600, already takes seven columns.
constexpr FieldSpec extended_overflow_message[] = {
    literal("NUMBER OF ELEMENTS READ SO FAR, "),
    integer(7),
    literal(", EXCEEDS ALLOWABLE MAXIMUM OF 4665599 ELEMENTS."),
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
const record_io::RecordLayout kExtendedOverflowMessage{extended_overflow_message};

}  // namespace convert::layouts

namespace convert::layouts {

// The results are dereferenced without a test, so a changed layout must stay within those limits.
MeshPlans compile_mesh_plans() {
    // Both layouts lie within the limits of a plan for every number of items.
    return {*record_io::RecordPlan::of(element_record), *record_io::RecordPlan::of(connection_record)};
}

}  // namespace convert::layouts
