/*
 * Tests the text side of a report, where values go in and strings or decisions come out and
 * nothing is written. A number and its arguments become a prefix, a text and a severity; the line
 * end is added afterwards. Beside that stand the line for a platform error, the change of bare
 * line feeds to CR LF, the notice for when memory runs out, and the choice of whether a stack
 * listing follows. The tests share no state.
 */
#include "runtime/report/report_compose.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using runtime::ReportArg;
using runtime::Severity;

std::string full_line(int number, std::vector<ReportArg> args) {
    // The composed line carries no line end of its own, so it is added here to compare the
    // complete bytes.
    runtime::ReportLine line = runtime::compose_report_line(number, args);
    return line.prefix + line.text + std::string(runtime::kReportLineEnd);
}

TEST(ReportLine, ComposesPrefixTextAndCrLf) {
    struct Case {
        int number;
        std::vector<ReportArg> args;
        const char* expected;
    };
    // Case 172 passes its value twice because one placeholder prints hex and the next decimal:
    // 0x1234 is 4096 + 512 + 48 + 4 = 4660. Case 28 passes a name that already has its quotes.
    const Case cases[] = {
        {29, {std::int64_t{1}, std::string_view("/w/mesh_export.txt")},
         "forrtl: severe (29): file not found, unit 1, file /w/mesh_export.txt\r\n"},
        {38, {std::int64_t{2}, std::string_view("/w/MESH")}, "forrtl: severe (38): error during write, unit 2, file /w/MESH\r\n"},
        {98, {std::int64_t{1}, std::string_view("/w/m")},
         "forrtl: severe (98): cannot allocate memory for the file buffer - out of memory, unit 1, file /w/m\r\n"},
        {28, {std::int64_t{2}, std::string_view("\"Unknown\"")}, "forrtl: severe (28): CLOSE error, unit 2, file \"Unknown\"\r\n"},
        {41, {}, "forrtl: severe (41): insufficient virtual memory\r\n"},
        {99, {}, "forrtl: severe (99): FORT_FMT_RECL environment variable has erroneous syntax\r\n"},
        {96, {std::string_view("FOR_FMT_TERMINATOR")},
         "forrtl: warning (96): FOR_FMT_TERMINATOR environment variable was ignored:erroneous syntax\r\n"},
        {200, {std::string_view("control-BREAK")}, "forrtl: error (200): program aborting due to control-BREAK event\r\n"},
        {65, {}, "forrtl: error (65): floating invalid\r\n"},
        {157, {}, "forrtl: severe (157): Program Exception - access violation\r\n"},
        {172, {std::int64_t{0x1234}, std::int64_t{0x1234}},
         "forrtl: severe (172): Program Exception - exception code = 0x1234 (4660)\r\n"},
        // A number without a row still gives a line, and ends the run.
        {63, {}, "forrtl: severe (63): Unknown\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(full_line(c.number, c.args), c.expected) << c.number;
    EXPECT_EQ(runtime::compose_report_line(63, {}).severity, Severity::Severe);
    EXPECT_EQ(runtime::compose_report_line(96, {}).severity, Severity::Warning);
}

TEST(ReportLine, EachSeverityHasItsPrefix) {
    EXPECT_EQ(runtime::report_prefix(Severity::Plain, 7), "forrtl: ");
    EXPECT_EQ(runtime::report_prefix(Severity::Info, 7), "forrtl: info (7): ");
    EXPECT_EQ(runtime::report_prefix(Severity::Warning, 96), "forrtl: warning (96): ");
    EXPECT_EQ(runtime::report_prefix(Severity::Error, 200), "forrtl: error (200): ");
    EXPECT_EQ(runtime::report_prefix(Severity::Severe, 29), "forrtl: severe (29): ");
}

TEST(ReportLine, ExactAreaHoldsPrefixTextAndTwentyOneBytes) {
    runtime::ReportLine line = runtime::compose_report_line(41, {});
    // The prefix "forrtl: severe (41): " is 21 bytes and "insufficient virtual memory" is 27, so
    // the area is 69 bytes; the last 21 are room beyond the text, of which CR LF needs two.
    EXPECT_EQ(runtime::exact_area_size(line), 21u + 27u + 21u);
}

TEST(PlatformTextLine, CarriesThePlatformTextOrRow504) {
    EXPECT_EQ(runtime::platform_text_line(28, std::string("No space left on device\r\n")),
              "forrtl: No space left on device\r\n");
    // Row 504 gets a line end of its own, so the report line below starts on a new line.
    EXPECT_EQ(runtime::platform_text_line(1234, std::nullopt),
              "forrtl: FormatMessage failed for sysmem message number 1234\r\n");
    // The largest 32-bit code: read as a signed number it would come out as -1.
    EXPECT_EQ(runtime::platform_text_line(4294967295u, std::nullopt),
              "forrtl: FormatMessage failed for sysmem message number 4294967295\r\n");
    // A text that brought only a line feed, or several lines, still ends every line with CR LF.
    EXPECT_EQ(runtime::platform_text_line(5, std::string("first\nsecond\r\n")), "forrtl: first\r\nsecond\r\n");
}

TEST(DestinationBytes, PutsACrBeforeEveryBareLineFeed) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // Only the byte directly before a line feed counts. In the sixth case the line feed already
    // follows a CR, so the extra CR and the lone one further on stay as they are, while two bare
    // line feeds grow from two bytes to four.
    const Case cases[] = {
        {"", ""},
        {"line\r\n", "line\r\n"},
        {"forrtl: severe (29): x\r\nImage  PC\nmeshconv  0000\n", "forrtl: severe (29): x\r\nImage  PC\r\nmeshconv  0000\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"\nStack trace terminated abnormally.\n", "\r\nStack trace terminated abnormally.\r\n"},
        {"a\r\r\nb\rc", "a\r\r\nb\rc"},
        {"no end", "no end"},
    };
    for (const Case& c : cases) EXPECT_EQ(runtime::with_crlf_line_ends(c.in), c.out) << c.in;
}

TEST(MemoryNotice, NamesTheReportNumberOnALineOfItsOwn) {
    EXPECT_EQ(runtime::memory_notice(38).view(), "forrtl: not enough memory to compose report 38\r\n");
    EXPECT_EQ(runtime::memory_notice(-1).view(), "forrtl: not enough memory to compose report -1\r\n");
}

TEST(TracebackDecision, ListsSevereAndErrorReportsWhenEverythingIsAtHand) {
    struct Case {
        runtime::TracebackInputs in;
        bool expected;
    };
    // The inputs are filled by position and four of the five are bools, so swapping two would
    // still compile. After the severity come: listing disabled, context at hand, full-size area at
    // hand, exception handed on to a debugger. The last one lets even a warning have a listing
    // but, as the final case shows, doesn't outrank the disabling.
    const Case cases[] = {
        {{Severity::Severe, false, true, true, false}, true},
        {{Severity::Error, false, true, true, false}, true},
        {{Severity::Warning, false, true, true, false}, false},
        {{Severity::Info, false, true, true, false}, false},
        {{Severity::Plain, false, true, true, false}, false},
        {{Severity::Warning, false, true, true, true}, true},   // an exception going on to a debugger
        {{Severity::Severe, true, true, true, false}, false},   // FOR_DISABLE_STACK_TRACE
        {{Severity::Severe, false, false, true, false}, false}, // the run end's closing has begun
        {{Severity::Severe, false, true, false, false}, false}, // only an exact-size area
        {{Severity::Warning, true, true, true, true}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(runtime::wants_traceback(cases[i].in), cases[i].expected) << "case " << i;
    }
}

}  // namespace
