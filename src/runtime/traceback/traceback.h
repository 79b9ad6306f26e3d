// The call-stack listing appended to error and severe reports.
#pragma once

#include <cstddef>

#include "platform/fault.h"
#include "runtime/traceback/text_writer.h"

namespace runtime {

// A listing ends within this many bytes from the start of its report's area.
inline constexpr std::size_t kListingAreaSize = 16384;

// Appends the listing to the report in `report` (a full-size area), starting at the fault's
// context when the report belongs to a program exception, else at the current context. Terse,
// or verbose. While one listing is being written (by either thread), a second request writes
// none. Never fails the report.
void write_listing(TextWriter& report, const platform::FaultRecord* fault, bool verbose);

}  // namespace runtime
