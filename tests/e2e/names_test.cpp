// The names past 359999 (MESHCONV_EXTENDED_NAMES) and the check of the names
// (MESHCONV_CHECK), through the real program: every case runs with the reading on a thread of
// its own, with FORT_BUFFERED (where the conversion's thread renders the records) and, on
// Linux, confined to one processor (no reading thread), and must give the same in each.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "e2e/meshconv_case.h"

namespace e2e {
namespace {

// Runs the built meshconv on generated exports and compares its exit status, standard error and
// MESH with expected texts assembled here. export_of lays out the input and thereby fixes the
// export line of each element and connection, and the message builders put those line numbers into
// the expected findings. The case tables are filled before main and combined with the four reading
// modes; the tests hand their input to run, which returns an Outcome. The tests of the check's
// findings run a case twice, because the run without the check supplies the MESH that the checked
// run must reproduce.
constexpr int kUnnameableStatus = 90;

// Holds copies of what a run left behind, because the directory object ends with run and the
// assertions come later. The export's path is kept because severe reports quote it in full.
struct Outcome {
    test_support::ProgramResult result;
    std::optional<std::string> mesh;
    std::string export_path;
};

// Starts from program_environment, which removes inherited MESHCONV_ and FORT variables, so a
// variable missing from settings is truly unset in the program.
Outcome run(const std::string& input, const std::vector<std::pair<std::string, std::string>>& settings, Mode mode) {
    test_support::TempDir dir;
    dir.write_file("mesh_export.txt", input);
    auto env = program_environment();
    if (mode.buffered) env.set("FORT_BUFFERED", "yes");
    // Set after the mode's variable, so a case that named FORT_BUFFERED itself would override the
    // mode.
    for (const auto& [name, value] : settings) env.set(name, value);
    // The order matters: a braced list is evaluated from left to right, so the program has ended
    // before MESH is read. With a call in parentheses that order would not be guaranteed.
    return {run_meshconv(dir, env, mode_prefix(mode)), dir.read_file("MESH"), dir.full_path_of("mesh_export.txt")};
}

// An export of one line per element ("N 1 1 1 1 1 1") and per connection ("A B 1 1 1 1 1"):
// element i (from 0) is export line 3 + i, connection j line 4 + elements + j.
std::string export_of(const std::vector<std::int32_t>& elements,
                      const std::vector<std::pair<std::int32_t, std::int32_t>>& connections) {
    std::string text = std::to_string(elements.size()) + " " + std::to_string(connections.size()) + "\nELEMENTS\n";
    for (const std::int32_t n : elements) text += std::to_string(n) + " 1 1 1 1 1 1\n";
    text += "CONNECTIONS\n";
    for (const auto& [a, b] : connections) text += std::to_string(a) + " " + std::to_string(b) + " 1 1 1 1 1\n";
    return text;
}

// Renders the record of an export_of element line, whose attribute and five values are all 1. The
// name must be exactly five columns with its blanks, or checked_field throws; in the tables that
// would happen before main and end the whole test program.
std::string element_record(std::string_view name) {
    return element(name, "    1", "0.1000E+01", "0.1000E+01", "0.1000E+01", "0.1000E+01", "0.1000E+01");
}

std::string connection_record(std::string_view first, std::string_view second) {
    return connection(first, second, "    1", "0.1000E+01", "0.1000E+01", "0.1000E+01", "0.1000E+01");
}

// The counterpart of overflow_message for extended names, with the higher limit. The number is
// passed as the message shows it, so a number too wide for seven columns is passed as seven
// asterisks.
std::string extended_overflow_message(std::string_view number) {
    return records({"NUMBER OF ELEMENTS READ SO FAR, " + std::string(number) +
                        ", EXCEEDS ALLOWABLE MAXIMUM OF 4665599 ELEMENTS.",
                    "MODIFICATION OF THIS PROGRAM IS NECESSARY TO CONTINUE."});
}

// Copied into kNamesCases and kCheckCases while these are initialized, so it must stay above both
// tables.
const std::pair<std::string, std::string> kExtended{"MESHCONV_EXTENDED_NAMES", "1"};
const std::pair<std::string, std::string> kCheck{"MESHCONV_CHECK", "yes"};

// ---------------------------------------------------------------- extended names

struct NamesCase {
    // Becomes the first part of the test's name, so it must be unique in its table and hold only
    // letters and digits.
    const char* name;
    std::string input;
    std::vector<std::pair<std::string, std::string>> env;
    int status;
    std::string mesh;
    std::string err;
};

void PrintTo(const NamesCase& c, std::ostream* out) { *out << c.name; }

// The first case picks numbers at which another column of the name changes: 360000 is "  J 0",
// 360100 moves the third column to K, 362600 brings A into the second, 386000 brings J there, and
// 479600 brings A into the first. In the cases that stop, MESH keeps the records written before
// the bad number, then the same two message records that go to standard error; nothing after that
// number is converted.
const NamesCase kNamesCases[] = {
    {"ExtendedNamesFromTheFirstToTheLast",
     export_of({359999, 360000, 360100, 362600, 386000, 479600, 4665599}, {{360000, 4665599}, {4665599, 1}}),
     {kExtended}, 0,
     records({"ELEME", element_record("9II99"), element_record("  J 0"), element_record("  K 0"),
              element_record(" AJ 0"), element_record(" J  0"), element_record("A J 0"), element_record("99999"), " ",
              "CONNE", connection_record("  J 0", "99999"), connection_record("99999", "    1"), " "}),
     ""},
    // Without the variable (or with a false value) the standard names stop at 359999, the
    // number in six columns.
    {"WithoutTheVariableTheStopIsAt359999", export_of({1, 360000}, {}), {}, kUnnameableStatus,
     records({"ELEME", element_record("    1")}) + overflow_message("360000"), overflow_message("360000")},
    {"FalseVariableKeepsTheStandardNames", export_of({1, 360000}, {}), {{"MESHCONV_EXTENDED_NAMES", "0"}},
     kUnnameableStatus, records({"ELEME", element_record("    1")}) + overflow_message("360000"),
     overflow_message("360000")},
    // With it, above 4665599: the number in seven columns, asterisks when it does not fit.
    {"ExtendedStopAbove4665599", export_of({4665599, 4665600, 1}, {}), {kExtended}, kUnnameableStatus,
     records({"ELEME", element_record("99999")}) + extended_overflow_message("4665600"),
     extended_overflow_message("4665600")},
    // The negative numbers of one digit keep their sign; from -10 on the name is asterisks.
    {"NegativeNamesOfOneDigitAndAsterisks", export_of({-9, -15}, {{-9, -15}}), {}, 0,
     records({"ELEME", element_record("   -9"), element_record("   **"), " ", "CONNE",
              connection_record("   -9", "   **"), " "}),
     ""},
    {"ExtendedStopWithEightDigits", export_of({10000000}, {}), {kExtended}, kUnnameableStatus,
     records({"ELEME"}) + extended_overflow_message("*******"), extended_overflow_message("*******")},
    {"ExtendedStopAtTheSecondNumberOfAConnection", export_of({360000}, {{360000, 4665600}}), {kExtended},
     kUnnameableStatus, records({"ELEME", element_record("  J 0"), " ", "CONNE"}) + extended_overflow_message("4665600"),
     extended_overflow_message("4665600")},
};

// Takes each case in each mode as a tuple, so one expected result serves all four modes.
class ExtendedNames : public ::testing::TestWithParam<std::tuple<NamesCase, Mode>> {};

TEST_P(ExtendedNames, NameOrStopAsTheRangeSays) {
    const auto& [c, mode] = GetParam();
    // The macro returns from the function it stands in, so it belongs in the test body and ahead
    // of run; otherwise mode_prefix would report a failure where no processor can be chosen.
    SKIP_UNLESS_CONFINABLE(mode);
    const Outcome r = run(c.input, c.env, mode);
    EXPECT_TRUE(r.result.exited_with(c.status)) << r.result.describe_end() << "\n" << r.result.err;
    EXPECT_EQ(r.result.err, c.err);
    EXPECT_EQ(r.mesh, c.mesh);
}

// Joins case and mode, since a case name alone would occur four times in the suite, for example
// "ExtendedStopWithEightDigitsBufferedOneProcessor".
std::string names_case_name(const ::testing::TestParamInfo<std::tuple<NamesCase, Mode>>& info) {
    return std::string(std::get<0>(info.param).name) + mode_name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtendedNames,
                         ::testing::Combine(::testing::ValuesIn(kNamesCases), ::testing::ValuesIn(kModes)),
                         names_case_name);

// ---------------------------------------------------------------- the names check

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The line is that of the repeat, not of the first use. The number is shown beside the name
// because different numbers can share one: -105 repeats the name "   -5" of element -5.
std::string duplicate(std::string_view name, std::int32_t number, int line) {
    return "forrtl: warning (91): duplicate element name " + quoted(name) + ", element " + std::to_string(number) +
           ", export line " + std::to_string(line) + "\r\n";
}

std::string missing(std::string_view name, std::int32_t number, int line) {
    return "forrtl: warning (92): connection names an element not in ELEME, name " + quoted(name) + ", element " +
           std::to_string(number) + ", export line " + std::to_string(line) + "\r\n";
}

// Takes both numbers because the names are compared, not the numbers: a connection from -5 to -105
// joins "   -5" to itself.
std::string itself(std::string_view name, std::int32_t first, std::int32_t second, int line) {
    return "forrtl: warning (93): connection joins an element to itself, name " + quoted(name) + ", elements " +
           std::to_string(first) + " and " + std::to_string(second) + ", export line " + std::to_string(line) + "\r\n";
}

// The total follows the findings of its kind and counts those beyond the listed 20 too. A kind
// without findings has no total line.
std::string duplicates_in_all(int count) {
    return "forrtl: info (191): duplicate element names in all: " + std::to_string(count) + "\r\n";
}
std::string missing_in_all(int count) {
    return "forrtl: info (192): names of connections not in ELEME in all: " + std::to_string(count) + "\r\n";
}
std::string itself_in_all(int count) {
    return "forrtl: info (193): connections of an element to itself in all: " + std::to_string(count) + "\r\n";
}

// Has no expected MESH, because the test takes it from a run without the check. That run must
// succeed, so the input has to be one that converts with status 0.
struct CheckCase {
    const char* name;
    std::string input;
    std::vector<std::pair<std::string, std::string>> env;  // besides MESHCONV_CHECK
    // Expected with the check on: 91, 92 or 93 for the first kind found, in the order duplicate,
    // missing, itself, and 0 without findings.
    int status;
    std::string err;
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

// Elements 1 to `distinct`, then the `extra` element lines; `connections` as given.
std::string repeated_export(int distinct, const std::vector<std::int32_t>& extra,
                            const std::vector<std::pair<std::int32_t, std::int32_t>>& connections) {
    std::vector<std::int32_t> elements;
    for (int i = 1; i <= distinct; ++i) elements.push_back(i);
    elements.insert(elements.end(), extra.begin(), extra.end());
    return export_of(elements, connections);
}

// 25 lines that repeat a name (and 21 connections to names not in ELEME): 20 of each listed.
CheckCase limit_case() {
    std::vector<std::int32_t> extra;
    std::string err;
    for (int i = 0; i < 25; ++i) {
        extra.push_back(1 + i % 5);
        if (i < 20) err += duplicate("    " + std::to_string(1 + i % 5), 1 + i % 5, 3 + 5 + i);
    }
    err += duplicates_in_all(25);
    std::vector<std::pair<std::int32_t, std::int32_t>> connections;
    for (int j = 0; j < 21; ++j) {
        connections.push_back({1, 10 + j});
        if (j < 20) err += missing("   " + std::to_string(10 + j), 10 + j, 4 + 30 + j);
    }
    err += missing_in_all(21);
    return {"AtMost20OfEachKindThenTheTotal", repeated_export(5, extra, connections), {}, 91, err};
}

// Lines past the chunks in which the reading hands them over (512 lines each).
CheckCase long_case() {
    std::vector<std::int32_t> elements;
    for (int i = 1; i <= 3000; ++i) elements.push_back(i);
    std::string err;
    // Positions count from 0: 511 and 512 lie on either side of the first chunk boundary, 1023
    // ends the second chunk and 2999 is the last element.
    for (const int at : {511, 512, 1023, 2999}) {
        // Element 7 already stands at position 6, so all four are repeats. The numbers they
        // overwrite, such as 512, are not used by any connection and cause no missing names.
        elements[static_cast<std::size_t>(at)] = 7;
        err += duplicate("    7", 7, 3 + at);
    }
    err += duplicates_in_all(4);
    // The same clean connection 4000 times: repeated connections give no finding, only repeated
    // element names do.
    std::vector<std::pair<std::int32_t, std::int32_t>> connections(4000, {1, 2});
    const std::pair<int, const char*> missing_at[] = {{0, " E  0"}, {511, " EE11"}, {512, " EE12"}, {3999, " HI99"}};
    for (const auto& [at, name] : missing_at) {
        connections[static_cast<std::size_t>(at)].second = 5000 + at;
        err += missing(name, 5000 + at, 4 + 3000 + at);
    }
    err += missing_in_all(4);
    return {"LongExportOverManyChunks", export_of(elements, connections), {}, 91, err};
}

const CheckCase kCheckCases[] = {
    {"CleanMeshIsSilent", kWorkedExport, {}, 0, ""},
    {"EveryKindInTheOrderOfTheExport",
     export_of({1, 105, 1, -5, -105, 0, -300, -10, -99},
               {{1, 105}, {1, 7}, {8, 9}, {105, 105}, {6, 6}, {5, -5}, {-5, -105}}),
     {}, 91,
     // -105 shows as "   -5", -300 as "    0" and every number from -10 to -99 as "   **".
     duplicate("    1", 1, 5) + duplicate("   -5", -105, 7) + duplicate("    0", -300, 9) + duplicate("   **", -99, 11) +
         duplicates_in_all(4) + missing("    7", 7, 14) + missing("    8", 8, 15) + missing("    9", 9, 15) +
         missing("    6", 6, 17) + missing("    5", 5, 18) + missing_in_all(5) + itself("  A 5", 105, 105, 16) +
         itself("    6", 6, 6, 17) + itself("   -5", -5, -105, 19) + itself_in_all(3)},
    // -9 and -15 name "   -9" and "   **": two names, so the connection between them is clean.
    {"MinusNineAndMinusFifteenAreDifferentNames", export_of({-9, -15}, {{-9, -15}}), {}, 0, ""},
    // The boundary on either side: -109 names "   -9" as -9 does, -10 names "   **" as -15 does.
    {"NamesEitherSideOfTheAsteriskBoundary", export_of({-9, -15, -109, -10}, {{-9, -15}, {-109, -10}}), {}, 91,
     duplicate("   -9", -109, 5) + duplicate("   **", -10, 6) + duplicates_in_all(2)},
    {"MissingElementsGiveStatus92", export_of({1, 2}, {{1, 2}, {3, 1}}), {}, 92,
     missing("    3", 3, 7) + missing_in_all(1)},
    {"ConnectionToItselfGivesStatus93", export_of({1, 2}, {{1, 2}, {2, 2}}), {}, 93,
     itself("    2", 2, 2, 7) + itself_in_all(1)},
    // Every line counts: the headers, a line that goes on over two records, extra values.
    {"LinesCountEveryRecordOfTheExport",
     "3 2\nELEMENTS\n1 1 1 1\n 1 1 1\n2 1 1 1 1 1 1 9 9 9\n1 1 1 1 1 1 1\nCONNECTIONS\n1 1 1\n1 1 1 1\n2 3 1 1 1 1 1\n",
     {}, 91,
     duplicate("    1", 1, 6) + duplicates_in_all(1) + missing("    3", 3, 10) + missing_in_all(1) +
         itself("    1", 1, 1, 8) + itself_in_all(1)},
    {"LinesEndedByCrLf", "2 1\r\nh\r\n1 1 1 1 1 1 1\r\n1 1 1 1 1 1 1\r\nh\r\n1 2 1 1 1 1 1\r\n", {}, 91,
     duplicate("    1", 1, 4) + duplicates_in_all(1) + missing("    2", 2, 6) + missing_in_all(1)},
    {"ExtendedNamesAreChecked", export_of({360000, 4665599, 360000}, {{4665599, 4665500}, {360099, 360000}}),
     {kExtended}, 91,
     duplicate("  J 0", 360000, 5) + duplicates_in_all(1) + missing("999 0", 4665500, 7) + missing("  J99", 360099, 8) +
         missing_in_all(2)},
    limit_case(),
    long_case(),
};

class NamesCheck : public ::testing::TestWithParam<std::tuple<CheckCase, Mode>> {};

// The findings on standard error, the status of the first kind, and MESH exactly as without the check.
TEST_P(NamesCheck, ReportsTheFindingsAfterTheConversion) {
    const auto& [c, mode] = GetParam();
    SKIP_UNLESS_CONFINABLE(mode);
    auto env = c.env;
    // The baseline has the case's own settings, so the check is the only difference between the
    // two runs.
    const Outcome unchecked = run(c.input, env, mode);
    // An assertion that ends the test, because without a successful baseline there is no MESH
    // worth comparing.
    ASSERT_TRUE(unchecked.result.exited_with(0)) << unchecked.result.describe_end() << "\n" << unchecked.result.err;
    env.push_back(kCheck);
    const Outcome r = run(c.input, env, mode);
    EXPECT_TRUE(r.result.exited_with(c.status)) << r.result.describe_end() << "\n" << r.result.err;
    EXPECT_EQ(r.result.err, c.err);
    // A nonzero status from the check must not cost any output: the whole MESH is still there.
    EXPECT_EQ(r.mesh, unchecked.mesh);
}

std::string check_case_name(const ::testing::TestParamInfo<std::tuple<CheckCase, Mode>>& info) {
    return std::string(std::get<0>(info.param).name) + mode_name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Cases, NamesCheck, ::testing::Combine(::testing::ValuesIn(kCheckCases), ::testing::ValuesIn(kModes)),
                         check_case_name);

class NamesCheckEnds : public ::testing::TestWithParam<Mode> {};

// A conversion that fails or stops ends as it does without the check: no finding is reported.
TEST_P(NamesCheckEnds, ConversionThatFailsReportsNoFinding) {
    const Mode mode = GetParam();
    SKIP_UNLESS_CONFINABLE(mode);
    // Holds findings of all three kinds: 1 and 2 are repeated, 9 is missing and 2 is joined to
    // itself. The bad value is in the last line, so the failure comes only after the other lines
    // that hold them.
    std::string input = export_of({1, 1, 2, 2}, {{1, 9}, {2, 2}});
    input.replace(input.rfind("1 1 1 1 1\n"), 10, "1 1 1 x 1\n");  // the last connection line
    const Outcome failed = run(input, {kCheck}, mode);
    EXPECT_TRUE(failed.result.exited_with(59)) << failed.result.describe_end() << "\n" << failed.result.err;
    // Compares the first line only, since a call-stack listing may follow it. Without any line
    // end, find gives npos, npos + 1 wraps to 0, and the empty text fails the comparison.
    EXPECT_EQ(failed.result.err.substr(0, failed.result.err.find('\n') + 1),
              "forrtl: severe (59): list-directed I/O syntax error, unit 1, file " + failed.export_path + "\r\n");
    EXPECT_EQ(failed.result.err.find("warning"), std::string::npos) << failed.result.err;

    // Stops at the third element, after the repeated 1, because extended names are off. Here the
    // whole of standard error is compared, so neither a finding nor a total may follow the
    // message.
    const Outcome stopped = run(export_of({1, 1, 360000}, {{1, 9}}), {kCheck}, mode);
    EXPECT_TRUE(stopped.result.exited_with(kUnnameableStatus)) << stopped.result.describe_end() << "\n" << stopped.result.err;
    EXPECT_EQ(stopped.result.err, overflow_message("360000"));
}

INSTANTIATE_TEST_SUITE_P(Modes, NamesCheckEnds, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& info) { return mode_name(info.param); });

}  // namespace
}  // namespace e2e
