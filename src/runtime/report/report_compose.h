// The texts of a report, composed from the catalogue and the report's inputs: pure functions
// that yield the exact bytes each destination receives.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "runtime/report/message_catalogue.h"
#include "runtime/report/report_args.h"
#include "runtime/report/report_template.h"
#include "runtime/traceback/text_writer.h"

namespace runtime {

// The report line in its two parts, before the line end is added.
struct ReportLine {
    Severity severity = Severity::Severe;
    std::string prefix;  // "forrtl: severe (29): " and the like
    std::string text;    // the row's template expanded with the arguments
};

// The line of report `number`. A number the catalogue lacks is reported as severe with the
// text "Unknown".
ReportLine compose_report_line(int number, std::span<const ReportArg> args);

// The prefix row of `severity` with `number` filled in.
std::string report_prefix(Severity severity, int number);

// The line end every report line is composed with.
inline constexpr std::string_view kReportLineEnd = "\r\n";

// The catalogue row of report `number`, or nullptr when the catalogue lacks it.
inline const CatalogueEntry* report_row(int number) {
    return number >= 0 ? find_message(static_cast<std::uint32_t>(number)) : nullptr;
}

// Writes the line of report `number` (prefix and text, without its line end) to `out`
// (anything with append(std::string_view)), as compose_report_line composes it; returns its
// severity.
template <class Out>
Severity put_report_line(Out& out, int number, std::span<const ReportArg> args) {
    const CatalogueEntry* row = report_row(number);
    const Severity severity = row ? row->severity : Severity::Severe;
    const ReportArg number_arg[] = {std::int64_t{number}};
    expand_template_into(out, message_text(catalogue_row::kPlainPrefix + static_cast<std::uint32_t>(severity)),
                         number_arg);
    if (row) {
        expand_template_into(out, row->text, args);
    } else {
        out.append(message_text(catalogue_row::kUnknown));
    }
    return severity;
}

// Counts what is appended to it.
struct CountingSink {
    std::size_t size = 0;
    void append(std::string_view bytes) { size += bytes.size(); }
};

// Bytes of the area that holds a report line of `line_size` bytes when the full area cannot be had.
inline std::size_t exact_area_size(std::size_t line_size) { return line_size + 21; }
inline std::size_t exact_area_size(const ReportLine& line) { return exact_area_size(line.prefix.size() + line.text.size()); }

// "forrtl: " and the platform's text for a saved error code (which ends with its own line end).
// Without such a text, row 504 with the code, given a CR LF of its own so that the report line
// that follows starts on a line of its own.
std::string platform_text_line(platform::ErrorCode code, const std::optional<std::string>& platform_text);

// The report's bytes as they reach every destination, the stack-overflow report's direct
// writes included: a CR before every LF that has none, as the listing's lines are composed
// with a LF alone.
std::string with_crlf_line_ends(std::string_view text);

// A short text on the stack, for the notice written when no memory at all can be had.
using NoticeText = FixedText<160>;

// The row 502 notice that replaces a report no area could be obtained for, with its line end.
NoticeText memory_notice(int number);

// Whether the call-stack listing is appended to the report.
struct TracebackInputs {
    Severity severity = Severity::Severe;
    bool no_traceback = false;        // FOR_DISABLE_STACK_TRACE
    bool context_present = false;     // the exception context has not been released
    bool full_area = false;         // the full-size report area was obtained
    bool exception_goes_to_debugger = false; // the report belongs to an exception going on to a debugger
};
bool wants_traceback(const TracebackInputs& in);

}  // namespace runtime
