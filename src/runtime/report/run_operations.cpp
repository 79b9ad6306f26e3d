#include "runtime/report/run_operations.h"

#include <atomic>

namespace runtime {
namespace {

// Made before main runs and never destroyed, like the run's own that replace them; read
// without a lock (also while a fault is handled).
constinit PlatformReportIo g_default_io;
constinit PlatformProcessControl g_default_process;
constinit std::atomic<PlatformReportIo*> g_io{&g_default_io};
constinit std::atomic<PlatformProcessControl*> g_process{&g_default_process};

}  // namespace

void install_run_operations(PlatformReportIo& io, PlatformProcessControl& process) {
    g_io.store(&io);
    g_process.store(&process);
}

ReportIo& platform_report_io() { return *g_io.load(); }

ProcessControl& platform_process_control() { return *g_process.load(); }

}  // namespace runtime
