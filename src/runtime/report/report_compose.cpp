/*
 * Builds the strings of a report from catalogue rows and arguments, and decides whether a
 * call-stack listing follows. The row of a number is looked up first, because its severity picks
 * the prefix row. Results are returned by value and no state is kept between calls.
 */
#include "runtime/report/report_compose.h"

#include <algorithm>
#include <cstdint>


namespace runtime {

std::string report_prefix(Severity severity, int number) {
    const ReportArg args[] = {std::int64_t{number}};
    // The prefix rows follow the values of Severity: Severe is 4, so its prefix is row 454.
    return expand_template(message_text(catalogue_row::kPlainPrefix + static_cast<std::uint32_t>(severity)), args);
}

ReportLine compose_report_line(int number, std::span<const ReportArg> args) {
    ReportLine line;
    const CatalogueEntry* row = report_row(number);
    if (row) {
        line.severity = row->severity;
        line.text = expand_template(row->text, args);
    } else {
        // The severity stays at its default, Severe, and the arguments go unused.
        line.text = message_text(catalogue_row::kUnknown);
    }
    line.prefix = report_prefix(line.severity, number);
    return line;
}

std::string platform_text_line(platform::ErrorCode code, const std::optional<std::string>& platform_text) {
    std::string text;
    if (platform_text) {
        text = *platform_text;
    } else {
        const ReportArg code_arg[] = {std::int64_t{code}};
        text = expand_template(message_text(catalogue_row::kNoPlatformText), code_arg);
        text += kReportLineEnd;
    }
    const ReportArg args[] = {message_text(catalogue_row::kPrefixWord), std::string_view(text)};
    return with_crlf_line_ends(expand_template("%s: %s", args));
}

std::string with_crlf_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An LF already behind a CR is left alone, so a second pass over the result adds nothing.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

NoticeText memory_notice(int number) {
    NoticeText notice;
    const ReportArg args[] = {std::int64_t{number}};
    notice.append(message_text(catalogue_row::kPlainPrefix));
    expand_template_into(notice, message_text(catalogue_row::kNoMemoryForReport), args);
    // Its line feed reaches the stream as CR LF, like every other line of a report.
    notice.append(kReportLineEnd);
    return notice;
}

bool wants_traceback(const TracebackInputs& in) {
    bool listed_severity = in.severity == Severity::Severe || in.severity == Severity::Error;
    // The first three conditions can each rule a listing out; an exception bound for a debugger
    // gets one even at Warning.
    return !in.no_traceback && in.context_present && in.full_area && (listed_severity || in.exception_goes_to_debugger);
}

}  // namespace runtime
