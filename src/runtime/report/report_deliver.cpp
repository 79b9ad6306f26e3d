#include "runtime/report/report_deliver.h"

#include <new>

#include "platform/process.h"
#include "runtime/report/connected_files.h"
#include "runtime/report/report_compose.h"
#include "runtime/report/report_turn.h"
#include "runtime/traceback/text_writer.h"
#include "runtime/traceback/traceback.h"

namespace runtime {
namespace {

class PlatformReportIo final : public ReportIo {
public:
    std::optional<std::string> error_text(platform::ErrorCode code) override { return platform::error_text(code); }
    // Each destination in the report's turn (report_turn.h): lines of two threads never
    // interleave, and nothing follows the report of the thread that ends the run.
    void write_standard_error(std::string_view bytes) override { write_standard_error_in_turn(bytes); }
    // A file that a unit has connected counts as a file that cannot be opened: the report
    // stays on standard error and neither file changes.
    bool append_to_file(const char* path, std::string_view bytes) override {
        const ReportTurn turn;
        return turn.granted() && !names_connected_file(path, false) && platform::append_to_file(path, bytes);
    }
    bool redirect_standard_error(const char* path) override {
        return !names_connected_file(path, false) && platform::redirect_standard_error(path);
    }
    bool append_to_file_after_fault(const char* path, std::string_view bytes) override {
        const ReportTurn turn;
        return turn.granted() && !names_connected_file(path, true) && platform::append_to_file_after_fault(path, bytes);
    }
    bool redirect_standard_error_after_fault(const char* path) override {
        return !names_connected_file(path, true) && platform::redirect_standard_error_after_fault(path);
    }
    void write_traceback(TextWriter& report, const platform::FaultRecord* fault, bool verbose) override {
        write_listing(report, fault, verbose);
    }
    ReportArea allocate(std::size_t size) override {
        if (size == kReportAreaSize) return take_static_report_area();
        return ReportArea(std::unique_ptr<char[]>(new (std::nothrow) char[size]), size);
    }
};

// Both made before main runs and never destroyed by a report: a function-local static would be
// constructed at the first report, and register its destructor then, under the C runtime's
// exit lock, which another thread may hold when that report is a fault's.
constinit PlatformReportIo g_platform_io;
constinit ReportRunState g_run_state;

// How long a report waits for the lock: a report made after a fault waits briefly, since the
// faulting thread itself may hold it.
constexpr int kAttemptsAfterFault = 20000;

// Once per run, at the first report that gets this far: FORT0 points standard error at the
// end of the file it names. Called with the report lock held (or after giving up on it).
void redirect_locked(const ReportSettings& settings, ReportIo& io, ReportRunState& state, bool after_fault) {
    if (state.redirection_done) return;
    state.redirection_done = true;
    const char* const path = settings.standard_error_file;
    if (!path) return;
    if (after_fault) {
        io.redirect_standard_error_after_fault(path);
    } else {
        io.redirect_standard_error(path);
    }
}

void redirect_once(const ReportSettings& settings, ReportIo& io, ReportRunState& state, bool after_fault) {
    ReportLockGuard guard(state.lock, after_fault ? kAttemptsAfterFault : ReportSpinLock::kMaxAttempts);
    redirect_locked(settings, io, state, after_fault);
}

// In place of a report that no memory can be found for.
void write_memory_notice(int number, const ReportSettings& settings, ReportIo& io, ReportRunState& state,
                         bool after_fault) {
    redirect_once(settings, io, state, after_fault);
    io.write_standard_error(memory_notice(number).view());
}

ExceptionLink link_of(const ExceptionContext* context) {
    if (!context || !context->fault) return {};
    return {true, context->hand_on_to_debugger};
}

EndOfReport notice_instead(const ReportRequest& request, const ReportSettings& settings, ReportIo& io,
                           ReportRunState& state) {
    write_memory_notice(request.number, settings, io, state, request.after_fault);
    const CatalogueEntry* row = report_row(request.number);
    return end_of_report(row ? row->severity : Severity::Severe, settings, link_of(request.context));
}

EndOfReport compose_and_emit(const ReportRequest& request, const ReportSettings& settings, ReportIo& io,
                             ReportRunState& state) {
    const ExceptionLink exception = link_of(request.context);

    // The platform's own text for a saved error code goes straight to standard error, ahead of
    // the report and apart from it: neither copied to the log nor silenced. (A report after a
    // fault has no unit, so no saved code.)
    if (request.saved_error != 0 && !request.after_fault) {
        std::string line = platform_text_line(request.saved_error, io.error_text(request.saved_error));
        ReportLockGuard guard(state.lock);
        redirect_locked(settings, io, state, false);
        io.write_standard_error(line);
    }

    ReportArea area = io.allocate(kReportAreaSize);
    const bool full_area = static_cast<bool>(area);
    redirect_once(settings, io, state, request.after_fault);
    if (!full_area) {
        // No other area after a fault: the heap may be what failed.
        if (request.after_fault) return notice_instead(request, settings, io, state);
        CountingSink line_size;
        put_report_line(line_size, request.number, request.args);
        area = io.allocate(exact_area_size(line_size.size));
        if (!area) return notice_instead(request, settings, io, state);
    }

    TextWriter report(full_area ? area.span().first(kReportAreaSize) : area.span());
    const Severity severity = put_report_line(report, request.number, request.args);
    report.append(kReportLineEnd);
    const TracebackInputs listing{severity, settings.no_traceback, request.context != nullptr, full_area,
                                  exception.belongs && exception.goes_to_debugger};
    if (wants_traceback(listing)) {
        io.write_traceback(report, exception.belongs ? request.context->fault : nullptr, settings.verbose_listing);
    }

    // Every LF gets its CR, in the area itself when it has the room (the full area always has).
    std::string copy;
    std::string_view bytes;
    if (report.size() + missing_crs(report.view()) <= area.span().size()) {
        bytes = crlf_in_place(area.span(), report.size());
    } else {
        copy = with_crlf_line_ends(report.view());
        bytes = copy;
    }
    // A log file that cannot be opened is passed over without a word; the display goes ahead.
    if (settings.log_file) {
        if (request.after_fault) {
            io.append_to_file_after_fault(settings.log_file, bytes);
        } else {
            io.append_to_file(settings.log_file, bytes);
        }
    }
    if (!settings.display_off) io.write_standard_error(bytes);
    return end_of_report(severity, settings, exception);
}

}  // namespace

ReportIo& platform_report_io() { return g_platform_io; }

ReportRunState& report_run_state() { return g_run_state; }

EndOfReport deliver_report(const ReportRequest& request, const ReportSettings& settings, ReportIo& io,
                           ReportRunState& state) {
    try {
        return compose_and_emit(request, settings, io, state);
    } catch (const std::bad_alloc&) {
        return notice_instead(request, settings, io, state);
    }
}

EndOfReport deliver_memory_notice(int number, const ExceptionContext* context, const ReportSettings& settings,
                                  ReportIo& io, ReportRunState& state) {
    ReportRequest request;
    request.number = number;
    request.context = context;
    return notice_instead(request, settings, io, state);
}

}  // namespace runtime
