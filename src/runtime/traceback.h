// The call-stack listing appended to error and severe reports.
#pragma once

#include "platform/fault.h"
#include "runtime/report_buffer.h"

namespace runtime {

// Appends the listing to the report in `buffer`, starting at the fault's context when the
// report belongs to a program exception, else at the current context. Never fails the report.
void write_traceback(ReportBuffer& buffer, const platform::FaultRecord* fault);

}  // namespace runtime
