// The operations the reports of a run go through: the platform's own until the run installs
// its own at the start (runtime/fault_path), which know the units. A fault's report goes
// through the fault path's operations instead, never through these.
#pragma once

#include "runtime/report/report_deliver.h"
#include "runtime/report/report_end.h"

namespace runtime {

// Installed once, before any thread but the first runs; both live until the process ends.
void install_run_operations(PlatformReportIo& io, PlatformProcessControl& process);

ReportIo& platform_report_io();
ProcessControl& platform_process_control();

}  // namespace runtime
