#include "runtime/report_deliver.h"

#include <new>

#include "platform/process.h"
#include "runtime/report_compose.h"
#include "runtime/traceback.h"

namespace runtime {
namespace {

class PlatformReportIo final : public ReportIo {
public:
    std::optional<std::string> error_text(platform::ErrorCode code) override { return platform::error_text(code); }
    void write_standard_error(std::string_view bytes) override { platform::write_standard_error(bytes); }
    bool append_to_file(const std::string& path, std::string_view bytes) override {
        return platform::append_to_file(path, bytes);
    }
    bool redirect_standard_error(const std::string& path) override { return platform::redirect_standard_error(path); }
    void write_traceback(ReportBuffer& buffer, const platform::FaultRecord* fault) override {
        runtime::write_traceback(buffer, fault);
    }
    std::unique_ptr<char[]> allocate(std::size_t size) override {
        return std::unique_ptr<char[]>(new (std::nothrow) char[size]);
    }
};

// Once per run, at the first report that gets this far: FORT0 points standard error at the
// end of the file it names. Called with the report lock held.
void redirect_once(const ReportSettings& settings, ReportIo& io, ReportRunState& state) {
    if (state.redirection_done) return;
    state.redirection_done = true;
    if (settings.standard_error_file) io.redirect_standard_error(*settings.standard_error_file);
}

ReportBuffer obtain_area(ReportIo& io, std::size_t size) {
    ReportBuffer buffer;
    buffer.data = io.allocate(size);
    if (buffer.data) buffer.capacity = size;
    return buffer;
}

// In place of a report that no memory can be found for.
void write_memory_notice(int number, const ReportSettings& settings, ReportIo& io, ReportRunState& state) {
    {
        ReportLockGuard guard(state.lock);
        redirect_once(settings, io, state);
    }
    io.write_standard_error(memory_notice(number).view());
}

ExceptionLink link_of(const ExceptionContext* context) {
    if (!context || !context->fault) return {};
    return {true, context->hand_on_to_debugger};
}

EndOfReport compose_and_emit(const ReportRequest& request, const ReportSettings& settings, ReportIo& io,
                             ReportRunState& state) {
    const ExceptionLink exception = link_of(request.context);

    // The platform's own text for a saved error code goes straight to standard error, ahead of
    // the report and apart from it: neither copied to the log nor silenced.
    if (request.saved_error != 0) {
        std::string line = platform_text_line(request.saved_error, io.error_text(request.saved_error));
        ReportLockGuard guard(state.lock);
        redirect_once(settings, io, state);
        io.write_standard_error(line);
    }

    ReportBuffer buffer = obtain_area(io, ReportBuffer::kFullSize);
    const bool full_area = static_cast<bool>(buffer.data);
    const ReportLine line = compose_report_line(request.number, request.args);
    {
        ReportLockGuard guard(state.lock);
        redirect_once(settings, io, state);
    }
    if (!full_area) buffer = obtain_area(io, exact_area_size(line));
    if (!buffer.data) return deliver_memory_notice(request.number, request.context, settings, io, state);

    buffer.append(line.prefix);
    buffer.append(line.text);
    buffer.append(kReportLineEnd);
    const TracebackInputs listing{line.severity, settings.no_traceback, request.context != nullptr, full_area,
                                  exception.belongs && exception.handed_on};
    if (wants_traceback(listing)) io.write_traceback(buffer, exception.belongs ? request.context->fault : nullptr);

    const std::string bytes = with_crlf_line_ends(buffer.text());
    buffer = ReportBuffer{};
    // A log file that cannot be opened is passed over without a word; the display goes ahead.
    if (settings.log_file) io.append_to_file(*settings.log_file, bytes);
    if (!settings.display_off) io.write_standard_error(bytes);
    return end_of_report(line.severity, settings, exception);
}

}  // namespace

ReportIo& platform_report_io() {
    static PlatformReportIo io;
    return io;
}

ReportRunState& report_run_state() {
    static ReportRunState state;
    return state;
}

EndOfReport deliver_report(const ReportRequest& request, const ReportSettings& settings, ReportIo& io,
                           ReportRunState& state) {
    try {
        return compose_and_emit(request, settings, io, state);
    } catch (const std::bad_alloc&) {
        return deliver_memory_notice(request.number, request.context, settings, io, state);
    }
}

EndOfReport deliver_memory_notice(int number, const ExceptionContext* context, const ReportSettings& settings,
                                  ReportIo& io, ReportRunState& state) {
    write_memory_notice(number, settings, io, state);
    const CatalogueEntry* row = number >= 0 ? find_message(static_cast<std::uint32_t>(number)) : nullptr;
    return end_of_report(row ? row->severity : Severity::Severe, settings, link_of(context));
}

}  // namespace runtime
