// The call-stack listing appended to error and severe reports.
#pragma once

#include "platform/fault.h"
#include "runtime/report_buffer.h"

namespace runtime {

// Appends the listing to the report in `buffer`, starting at the fault's context when the
// report belongs to a program exception, else at the current context. Terse, or verbose when
// FOR_ENABLE_VERBOSE_STACK_TRACE or TBK_ENABLE_VERBOSE_STACK_TRACE says yes. Never fails the
// report.
void write_traceback(ReportBuffer& buffer, const platform::FaultRecord* fault);

// write_traceback with the form given. While one listing is being written (by either thread),
// a second request writes none.
void write_listing(ReportBuffer& buffer, const platform::FaultRecord* fault, bool verbose);

}  // namespace runtime
