// Program exceptions raised by the fault helper inside the run's exception frame: the report
// line, the call-stack listing from the faulting instruction, the exit status, the variables
// that change them, and a listing cut at the end of a nearly full report.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/fault_helper_case.h"
#include "support/sanitizers.h"

namespace {

using test_support::ProgramResult;
using test_support::TempDir;

const std::regex kAnyRow("[ -~]{17}  [0-9A-F]{16}  Unknown {15}Unknown  Unknown\r\n");
constexpr std::string_view kOverflowNotice = "\r\nStack trace buffer overflow; further frames not shown.\r\n";

using e2e::kHelperImage;
using e2e::kHelperRow;
using e2e::kListingHeader;
// The helper is a native program; a cross build has no fault handling of this backend to show.
using e2e::native_build;

ProgramResult run_helper(const TempDir& dir, std::vector<std::string> arguments, const e2e::HelperSettings& settings = {}) {
    return e2e::run_fault_helper(dir, std::move(arguments), settings, std::chrono::seconds(60));
}

// How a process that a fault ends is seen from outside: by the signal on POSIX systems, by the
// exception code as its exit status on Windows.
struct FaultEnd {
    int signal;
    std::uint32_t code;
};
constexpr FaultEnd kAccessViolationEnd{SIGSEGV, 0xC0000005};
constexpr FaultEnd kDivideByZeroEnd{SIGFPE, 0xC0000094};
constexpr FaultEnd kStackOverflowEnd{SIGSEGV, 0xC00000FD};
#if defined(_WIN32)
constexpr FaultEnd kBreakpointEnd{0, 0x80000003};
#else
constexpr FaultEnd kBreakpointEnd{SIGTRAP, 0};
#endif

testing::AssertionResult died_by(const ProgramResult& run, FaultEnd end) {
#if defined(_WIN32)
    if (run.exited_with(static_cast<int>(end.code))) return testing::AssertionSuccess();
#else
    if (run.end == ProgramResult::End::Signalled && run.signal == end.signal) return testing::AssertionSuccess();
#endif
    return testing::AssertionFailure() << run.describe_end();
}

// The lines of `text`, each with its line end; checks that every LF has its CR.
std::vector<std::string> crlf_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', start)) {
        EXPECT_TRUE(lf > 0 && text[lf - 1] == '\r') << "a line without its CR at " << lf;
        lines.emplace_back(text.substr(start, lf + 1 - start));
        start = lf + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

struct ExceptionCase {
    const char* kind;
    int status;
    const char* line;
};

void PrintTo(const ExceptionCase& c, std::ostream* out) { *out << c.kind; }

class HelperException : public testing::TestWithParam<ExceptionCase> {
protected:
    void SetUp() override {
        if (!native_build()) GTEST_SKIP() << "the fault helper runs natively only";
    }
};

TEST_P(HelperException, IsReportedWithItsRowAndAListingFromTheFault) {
    const ExceptionCase& c = GetParam();
    if (c.status == 158 && test_support::kThreadSanitizer) {
        // Its signal handler runs with the alignment-check flag still set and faults itself.
        GTEST_SKIP() << "ThreadSanitizer's runtime cannot take a trapped misaligned access";
    }
    TempDir dir;
    const ProgramResult run = run_helper(dir, {c.kind});
    if (run.exited_with(121)) GTEST_SKIP() << "this processor does not trap " << c.kind;
    EXPECT_TRUE(run.exited_with(c.status)) << run.describe_end() << "\n" << run.err;
    EXPECT_EQ(run.out, "");

    const std::vector<std::string> lines = crlf_lines(run.err);
    ASSERT_GE(lines.size(), 4u) << run.err;
    EXPECT_EQ(lines[0], c.line);
    EXPECT_EQ(lines[1], kListingHeader);
    const bool cut = c.status == 170;  // unbounded recursion gives more frames than fit
    // The first frame is the faulting instruction's, in the helper itself. Under ThreadSanitizer
    // every call of the recursion enters the runtime's hook first, which may be where the stack
    // runs out: the runtime's row, then the helper's.
    const std::size_t first = cut && test_support::kThreadSanitizer && lines[2].rfind("libtsan", 0) == 0 ? 3 : 2;
    EXPECT_TRUE(std::regex_match(lines[first], kHelperRow)) << lines[first];
    const std::size_t rows_end = cut ? lines.size() - 2 : lines.size();  // the cut row and the notice
    for (std::size_t i = 2; i < rows_end; ++i) EXPECT_TRUE(std::regex_match(lines[i], kAnyRow)) << i << ": " << lines[i];
    if (cut) {
        EXPECT_EQ(run.err.substr(run.err.size() - kOverflowNotice.size()), kOverflowNotice);
        EXPECT_EQ(run.err.size(), 16383u + lines.size() - 1) << "the report fills its buffer, CRs aside";
    } else {
        EXPECT_EQ(run.err.find("Stack trace"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HelperException,
    testing::Values(
        ExceptionCase{"null-write", 157, "forrtl: severe (157): Program Exception - access violation\r\n"},
        ExceptionCase{"misaligned", 158, "forrtl: severe (158): Program Exception - datatype misalignment\r\n"},
        ExceptionCase{"breakpoint", 159, "forrtl: severe (159): Program Exception - breakpoint\r\n"},
        ExceptionCase{"divide-by-zero", 164, "forrtl: severe (164): Program Exception - integer divide by zero\r\n"},
        ExceptionCase{"illegal-instruction", 168, "forrtl: severe (168): Program Exception - illegal instruction\r\n"},
        ExceptionCase{"recursion", 170, "forrtl: severe (170): Program Exception - stack overflow\r\n"},
        // An error row: the report, then the run's normal end with the row's number.
        ExceptionCase{"float-divide-by-zero", 73, "forrtl: error (73): floating divide by zero\r\n"},
        ExceptionCase{"float-overflow", 72, "forrtl: error (72): floating overflow\r\n"},
        ExceptionCase{"float-underflow", 74, "forrtl: error (74): floating underflow\r\n"},
        ExceptionCase{"float-inexact", 140, "forrtl: error (140): floating inexact\r\n"},
        ExceptionCase{"float-invalid", 65, "forrtl: error (65): floating invalid\r\n"}),
    [](const testing::TestParamInfo<ExceptionCase>& info) {
        std::string name = info.param.kind;
        for (char& ch : name) ch = ch == '-' ? '_' : ch;
        return name;
    });

class HelperExceptionSettings : public testing::Test {
protected:
    void SetUp() override {
        if (!native_build()) GTEST_SKIP() << "the fault helper runs natively only";
    }
    TempDir dir_;
};

std::string field_after(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    return at == std::string::npos ? std::string() : text.substr(at + label.size(), 16);
}

TEST_F(HelperExceptionSettings, VerboseListingDumpsTheRegistersThenOneBlockPerFrame) {
    for (const char* variable : {"FOR_ENABLE_VERBOSE_STACK_TRACE", "TBK_ENABLE_VERBOSE_STACK_TRACE"}) {
        const ProgramResult run = run_helper(dir_, {"null-write"}, {{variable, "yes"}});
        EXPECT_TRUE(run.exited_with(157)) << run.describe_end();
        const std::string& err = run.err;
        crlf_lines(err);
        const std::string opening =
            "forrtl: severe (157): Program Exception - access violation\r\n"
            "\r\nHex Dump Of Exception Record Context Information:\r\n\r\n"
            "Exception Context:  Processor Control and Status Registers.\r\n\r\n";
        ASSERT_EQ(err.substr(0, opening.size()), opening) << variable;
        std::size_t at = 0;
        for (const char* heading : {"Integer", "Segment", "XMM"}) {
            const std::size_t next = err.find(std::string("\r\nException Context:  Processor ") + heading + " Registers.\r\n\r\n", at);
            EXPECT_NE(next, std::string::npos) << heading;
            at = next;
        }
        // The values the helper put in registers before its null write.
        EXPECT_NE(err.find("R12: 1122334455667788  R13: 0102030405060708\r\n"), std::string::npos);
        EXPECT_NE(err.find("Xmm5:  00000000000000000102030405060708\r\n"), std::string::npos);
        EXPECT_NE(err.find("Rax: 0000000000000000  "), std::string::npos);

        const std::string blocks = "\r\n\r\nTraceback symbolic or hex stack dump follows:\r\n\r\n"
                                   "--------- Frame # 0 ---------------------------------------\r\n\r\n"
                                   "Image:         " + std::string(kHelperImage) + "\r\n";
        EXPECT_NE(err.find(blocks), std::string::npos) << err;
        // The listing starts where the register dump says the fault is.
        EXPECT_EQ(field_after(err, "\r\nPC:            "), field_after(err, "Rip: "));
        EXPECT_EQ(field_after(err, "Stack.Offset:    "), field_after(err, "Rsp: "));
        EXPECT_NE(err.find("--------- Frame # 3 ---"), std::string::npos);
        EXPECT_NE(err.find("Routine name:  Unknown\r\nSource file:   Unknown\r\nLine number:   Unknown\r\n"), std::string::npos);
    }
}

#if defined(_WIN32)
// Row 172 shows the low 16 bits of a code it has no row for, in hexadecimal and in decimal.
// Windows only: elsewhere a fault arrives as a signal, and every signal caught has a row of its
// own, so no case of an unknown code exists there to skip.
TEST_F(HelperExceptionSettings, AnUnknownExceptionCodeShowsItsLowBits) {
    const ProgramResult run = run_helper(dir_, {"unknown-code"}, {{"FOR_DISABLE_STACK_TRACE", "1"}});
    EXPECT_TRUE(run.exited_with(172)) << run.describe_end();
    EXPECT_EQ(run.err, "forrtl: severe (172): Program Exception - exception code = 0x7363 (29539)\r\n");
}
#endif

TEST_F(HelperExceptionSettings, DisabledStackTraceLeavesTheReportLineAlone) {
    const ProgramResult run = run_helper(dir_, {"divide-by-zero"}, {{"FOR_DISABLE_STACK_TRACE", "1"}});
    EXPECT_TRUE(run.exited_with(164)) << run.describe_end();
    EXPECT_EQ(run.err, "forrtl: severe (164): Program Exception - integer divide by zero\r\n");
}

TEST_F(HelperExceptionSettings, IgnoredExceptionsAreNotReportedAndTheProcessDiesByTheFault) {
    struct Case {
        const char* kind;
        FaultEnd end;
    };
    for (const Case& c : {Case{"null-write", kAccessViolationEnd}, Case{"breakpoint", kBreakpointEnd},
                          Case{"divide-by-zero", kDivideByZeroEnd}, Case{"recursion", kStackOverflowEnd}}) {
        const ProgramResult run = run_helper(dir_, {c.kind}, {{"FOR_IGNORE_EXCEPTIONS", "true"}});
        EXPECT_TRUE(died_by(run, c.end)) << c.kind;
        EXPECT_EQ(run.err, "") << c.kind;
    }
}

TEST_F(HelperExceptionSettings, WithADebuggerAssumedTheReportIsMadeAndTheExceptionGoesOn) {
    const ProgramResult fault = run_helper(dir_, {"null-write"}, {{"FOR__IS_DEBUGGER_PRESENT", "1"}});
    EXPECT_TRUE(died_by(fault, kAccessViolationEnd));
    const std::string opening = "forrtl: severe (157): Program Exception - access violation\r\n" + std::string(kListingHeader);
    EXPECT_EQ(fault.err.substr(0, opening.size()), opening);

    // A breakpoint is the debugger's own: no report, and the run ends normally.
    const ProgramResult trap = run_helper(dir_, {"breakpoint"}, {{"FOR__IS_DEBUGGER_PRESENT", "1"}});
    EXPECT_TRUE(trap.exited_with(0)) << trap.describe_end();
    EXPECT_EQ(trap.err, "");
}

TEST_F(HelperExceptionSettings, WithOnlyTheDebuggerFlagTheUnitsAreClosedBeforeTheExceptionGoesOn) {
    // Nobody is attached, so the platform's default handling ends the process: the record
    // collected in the buffer must reach MESH first.
    const ProgramResult run = run_helper(dir_, {"record-then-null-write"},
                                         {{"FOR__IS_DEBUGGER_PRESENT", "1"}, {"FORT_BUFFERED", "yes"}});
    EXPECT_TRUE(died_by(run, kAccessViolationEnd));
    EXPECT_EQ(dir_.read_file("MESH"), "ELEME\r\n");
}

TEST_F(HelperExceptionSettings, AListingThatDoesNotFitIsCutAtTheEndOfTheReport) {
    // Row 200 with a word that leaves room for the header, one row and 10 bytes of the next.
    constexpr std::size_t kRoom = 88 + 76 + 10;
    const std::string prefix = "forrtl: error (200): program aborting due to ";
    const std::string suffix = " event\r\n";
    const std::size_t word = 16384 - 57 - kRoom - prefix.size() - suffix.size();
    const ProgramResult run = run_helper(dir_, {"full-report", std::to_string(word)});
    EXPECT_TRUE(run.exited_with(0)) << run.describe_end();

    const std::string line = prefix + std::string(word, 'w') + suffix;
    ASSERT_EQ(run.err.substr(0, line.size()), line);
    const std::string listing = run.err.substr(line.size());
    ASSERT_EQ(listing.size(), kListingHeader.size() + 77 + 10 + kOverflowNotice.size()) << listing;
    EXPECT_EQ(listing.substr(0, kListingHeader.size()), kListingHeader);
    EXPECT_TRUE(std::regex_match(listing.substr(kListingHeader.size(), 77), kHelperRow)) << listing;
    EXPECT_EQ(listing.substr(kListingHeader.size() + 77, 10), "meshconv_f");
    EXPECT_EQ(listing.substr(kListingHeader.size() + 87), kOverflowNotice);
}

}  // namespace
