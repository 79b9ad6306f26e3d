// The record layouts of the MESH file.
#pragma once

#include "record_io/record_plan.h"
#include "record_io/record_writer.h"

namespace convert::layouts {

extern const record_io::RecordLayout kBlockHeader;       // "ELEME"
extern const record_io::RecordLayout kElementRecord;     // one element, 80 columns
extern const record_io::RecordLayout kBlockSeparator;    // " " then "CONNE"
extern const record_io::RecordLayout kConnectionRecord;  // one connection, 80 columns
extern const record_io::RecordLayout kFinalRecord;       // " "
extern const record_io::RecordLayout kOverflowMessage;   // two records around the number
// The same above 4665599 with extended names: the number in seven columns.
extern const record_io::RecordLayout kExtendedOverflowMessage;

// The element and connection records compiled into their fixed columns. Compiling
// allocates, so the conversion does it when it begins (where running out of memory is
// reported), not before the run has started.
struct MeshPlans {
    record_io::RecordPlan element;
    record_io::RecordPlan connection;
};
MeshPlans compile_mesh_plans();

}  // namespace convert::layouts
