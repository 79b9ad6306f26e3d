// The fixed-field record writer: layouts as data, compiled into record plans that render items
// into records.
#pragma once

#include <span>

#include "record_io/unit_io.h"
#include "record_io/write/output_item.h"
#include "record_io/write/record_layout.h"

namespace record_io {

// Compiles the layout for the items, renders them through it and writes whole records to the unit, each in one
// write as soon as it ends. Failures 38, 47 and 66 are reported through the unit's failure route.
void write_records(UnitIo& unit, RecordLayout layout, std::span<const OutputItem> items);

// Sets the end of the unit's file right behind the last record written. Failure 33.
void end_file(UnitIo& unit);

}  // namespace record_io
