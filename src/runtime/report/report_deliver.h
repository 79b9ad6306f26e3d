// One report from start to emission: the platform-text line, the report area, the once-only
// redirection of standard error, the report line, the listing and the destinations.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/files.h"
#include "runtime/fault_path/prepared/fault_preparation.h"
#include "runtime/fault_path/prepared/report_spin_lock.h"
#include "runtime/report/exception_context.h"
#include "runtime/report/report_args.h"
#include "runtime/report/report_area.h"
#include "runtime/report/report_end.h"
#include "runtime/report/report_settings.h"
#include "runtime/traceback/text_writer.h"

namespace runtime {

// What one report does to the world; the run environment's own goes to the platform layer.
class ReportIo {
public:
    virtual ~ReportIo() = default;
    virtual std::optional<std::string> error_text(platform::ErrorCode code) = 0;
    virtual void write_standard_error(std::string_view bytes) = 0;
    virtual bool append_to_file(const char* path, std::string_view bytes) = 0;
    virtual bool redirect_standard_error(const char* path) = 0;
    virtual void write_traceback(TextWriter& report, const platform::FaultRecord* fault, bool verbose) = 0;
    // A report area of `size` bytes; empty when it cannot be had. The full area (size
    // kReportAreaSize) is the run's static one, of twice that size; any other comes from the heap.
    virtual ReportArea allocate(std::size_t size) = 0;
    // Whether a report may take an area of its exact size from the heap when the full area is
    // not to be had, and how many times it tries the report lock before going on without it.
    // The fault path's io (runtime/fault_path) answers no and few: the faulting thread may hold
    // the allocator's lock or the report lock itself.
    virtual bool heap_allowed() const { return true; }
    virtual int lock_attempts() const { return ReportSpinLock::kMaxAttempts; }
};

// The platform's own, for the reports of a run: a file that a unit has connected counts as a
// file that cannot be opened (the report stays on standard error and neither file changes).
// Which files those are only the units know, which stand above the reports.
class PlatformReportIo : public ReportIo {
public:
    std::optional<std::string> error_text(platform::ErrorCode code) override;
    void write_standard_error(std::string_view bytes) override;
    bool append_to_file(const char* path, std::string_view bytes) override;
    bool redirect_standard_error(const char* path) override;
    void write_traceback(TextWriter& report, const platform::FaultRecord* fault, bool verbose) override;
    ReportArea allocate(std::size_t size) override;

protected:
    // True when `path` names a file the run's units hold; none here.
    virtual bool names_run_file(const char* /*path*/) { return false; }
};

ReportRunState& report_run_state();

struct ReportRequest {
    int number = 0;
    std::span<const ReportArg> args;       // the template's arguments, the unit's included
    platform::ErrorCode saved_error = 0;   // the unit's saved platform error code, or 0
    const ExceptionContext* context = nullptr;  // nullptr once the context has been released
};

// Composes and emits the report; returns what its severity asks for next.
EndOfReport deliver_report(const ReportRequest& request, const ReportSettings& settings, ReportIo& io,
                           ReportRunState& state);

// The row 502 notice in place of a report that no memory can be found for (it needs none of
// its own); returns what the report's severity asks for next.
EndOfReport deliver_memory_notice(int number, const ExceptionContext* context, const ReportSettings& settings,
                                  ReportIo& io, ReportRunState& state);

}  // namespace runtime
