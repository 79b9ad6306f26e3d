#include "runtime/report/report_deliver.h"

#include <new>

#include "platform/process.h"
#include "runtime/report/report_compose.h"
#include "runtime/report/report_turn.h"
#include "runtime/traceback/text_writer.h"
#include "runtime/traceback/traceback.h"

namespace runtime {
namespace {

// Once per run, at the first report that gets this far: FORT0 points standard error at the
// end of the file it names. Called with the report lock held (or after giving up on it).
void redirect_locked(const ReportSettings& settings, ReportIo& io, ReportRunState& state) {
    if (state.redirection_done) return;
    state.redirection_done = true;
    const char* const path = settings.standard_error_file;
    if (path) io.redirect_standard_error(path);
}

void redirect_once(const ReportSettings& settings, ReportIo& io, ReportRunState& state) {
    ReportLockGuard guard(state.lock, io.lock_attempts());
    redirect_locked(settings, io, state);
}

// In place of a report that no memory can be found for.
void write_memory_notice(int number, const ReportSettings& settings, ReportIo& io, ReportRunState& state) {
    redirect_once(settings, io, state);
    io.write_standard_error(memory_notice(number).view());
}

ExceptionLink link_of(const ExceptionContext* context) {
    if (!context || !context->fault) return {};
    return {true, context->hand_on_to_debugger};
}

EndOfReport notice_instead(const ReportRequest& request, const ReportSettings& settings, ReportIo& io,
                           ReportRunState& state) {
    write_memory_notice(request.number, settings, io, state);
    const CatalogueEntry* row = report_row(request.number);
    return end_of_report(row ? row->severity : Severity::Severe, settings, link_of(request.context));
}

EndOfReport compose_and_emit(const ReportRequest& request, const ReportSettings& settings, ReportIo& io,
                             ReportRunState& state) {
    const ExceptionLink exception = link_of(request.context);

    // The platform's own text for a saved error code goes straight to standard error, ahead of
    // the report and apart from it: neither copied to the log nor silenced. (A fault's report
    // has no unit, so no saved code.)
    if (request.saved_error != 0) {
        std::string line = platform_text_line(request.saved_error, io.error_text(request.saved_error));
        ReportLockGuard guard(state.lock);
        redirect_locked(settings, io, state);
        io.write_standard_error(line);
    }

    ReportArea area = io.allocate(kReportAreaSize);
    const bool full_area = static_cast<bool>(area);
    redirect_once(settings, io, state);
    if (!full_area) {
        // No other area where the heap may be what failed.
        if (!io.heap_allowed()) return notice_instead(request, settings, io, state);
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
    if (settings.log_file) io.append_to_file(settings.log_file, bytes);
    if (!settings.display_off) io.write_standard_error(bytes);
    return end_of_report(severity, settings, exception);
}

}  // namespace

std::optional<std::string> PlatformReportIo::error_text(platform::ErrorCode code) { return platform::error_text(code); }

// Each destination in the report's turn (report_turn.h): lines of two threads never
// interleave, and nothing follows the report of the thread that ends the run.
void PlatformReportIo::write_standard_error(std::string_view bytes) { write_standard_error_in_turn(bytes); }

bool PlatformReportIo::append_to_file(const char* path, std::string_view bytes) {
    const ReportTurn turn;
    return turn.granted() && !names_run_file(path) && platform::append_to_file(path, bytes);
}

bool PlatformReportIo::redirect_standard_error(const char* path) {
    return !names_run_file(path) && platform::redirect_standard_error(path);
}

void PlatformReportIo::write_traceback(TextWriter& report, const platform::FaultRecord* fault, bool verbose) {
    write_listing(report, fault, verbose);
}

ReportArea PlatformReportIo::allocate(std::size_t size) {
    if (size == kReportAreaSize) return take_static_report_area();
    return ReportArea(std::unique_ptr<char[]>(new (std::nothrow) char[size]), size);
}

ReportRunState& report_run_state() { return fault_preparation().report_state; }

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
