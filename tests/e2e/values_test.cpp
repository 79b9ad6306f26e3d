// The check of the values (MESHCONV_CHECK) through the real program: each case runs without
// and with the check, in every reading mode, and must leave the same MESH; with the check the
// findings come on standard error behind the names findings, and the status is the first kind
// found.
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

// What one run leaves: how the program ended with its streams, and the bytes of MESH, or no value
// when there is no such file to read. It owns its copies, as the run's directory is gone by the
// time a test compares them.
struct Outcome {
    test_support::ProgramResult result;
    std::optional<std::string> mesh;
};

// Each run gets a directory of its own, so the MESH of the unchecked run can never be taken for
// that of the checked one.
Outcome run(const std::string& input, bool check, Mode mode) {
    test_support::TempDir dir;
    dir.write_file("mesh_export.txt", input);
    auto env = program_environment();
    if (mode.buffered) env.set("FORT_BUFFERED", "yes");
    if (check) env.set("MESHCONV_CHECK", "yes");
    // The order inside the braces matters: a braced list is evaluated from left to right, so the
    // program has ended before MESH is read. As arguments of an ordinary call the two could come
    // in either order.
    return {run_meshconv(dir, env, mode_prefix(mode)), dir.read_file("MESH")};
}

// An export from its element lines and connection lines as written (without line ends):
// element line i (from 0) is export line 3 + i, connection line j is 4 + elements + j.
std::string export_of(const std::vector<std::string>& elements, const std::vector<std::string>& connections) {
    std::string text = std::to_string(elements.size()) + " " + std::to_string(connections.size()) + "\nELEMENTS\n";
    for (const auto& line : elements) text += line + "\n";
    text += "CONNECTIONS\n";
    for (const auto& line : connections) text += line + "\n";
    return text;
}

// Element N with volume, heat-exchange area and coordinates 1 1 1, as far as not given.
std::string el(std::int32_t number, std::string_view volume = "1", std::string_view area = "1",
               std::string_view coordinates = "1 1 1") {
    // The values are passed as text, so that spellings such as -0, 1e-310 or -NaN(7) reach the
    // program's reader unchanged. For example, el(3, "-1") gives 3 1 -1 1 1 1 1.
    return std::to_string(number) + " 1 " + std::string(volume) + " " + std::string(area) + " " +
           std::string(coordinates);
}

// A connection of A and B with distances, interface area and cosine 1 1 1 0, as far as not given.
std::string co(std::int32_t a, std::int32_t b, std::string_view distances = "1 1", std::string_view area = "1",
               std::string_view cosine = "0") {
    // Both distances travel in one string, separated by a blank: co(1, 2, "0 1") gives 1 2 1 0 1 1
    // 0.
    return std::to_string(a) + " " + std::to_string(b) + " 1 " + std::string(distances) + " " + std::string(area) +
           " " + std::string(cosine);
}

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// One finding. Its number is also the exit status when its kind is the first one found.
std::string warning(int number, const std::string& text) {
    return "forrtl: warning (" + std::to_string(number) + "): " + text + "\r\n";
}
// The line that closes a kind's findings. In these cases its number is the warning's plus 100, as
// 108 and 208, and its count covers the findings that were not listed as well.
std::string info(int number, const std::string& text, int count) {
    return "forrtl: info (" + std::to_string(number) + "): " + text + " in all: " + std::to_string(count) + "\r\n";
}

std::string of_element(std::string_view name, std::int32_t number) {
    return "name " + quoted(name) + ", element " + std::to_string(number);
}
std::string of_connection(std::string_view first, std::string_view second, std::int32_t a, std::int32_t b) {
    return "names " + quoted(first) + " and " + quoted(second) + ", elements " + std::to_string(a) + " and " +
           std::to_string(b);
}
std::string at(int line) { return ", export line " + std::to_string(line); }

// Element N's name for N from 0 to 99.
std::string small_name(std::int32_t number) {
    // Names are five characters wide with the digits at the right, so 12 becomes three blanks and
    // 12. The width is subtracted unsigned, so a number of more than five digits would wrap
    // around. Larger elements have names that are not plain digits, which is why the long case
    // spells its names out.
    const std::string digits = std::to_string(number);
    return std::string(5 - digits.size(), ' ') + digits;
}

// The value is given as the program prints it, not as the export spells it: -1d2 is expected as
// -100. Only the volume and the heat-exchange area can give this finding, since coordinates may be
// negative.
std::string negative_element(std::int32_t n, std::string_view field, std::string_view value, int line) {
    return warning(108, "element with a negative value, " + of_element(small_name(n), n) + ", " + std::string(field) +
                            " " + std::string(value) + at(line));
}
// Unlike the negative kind, this one covers the coordinates too, each under its own field name.
// Minus infinity is reported here and not as a negative value.
std::string element_not_finite(std::int32_t n, std::string_view field, std::string_view value, int line) {
    return warning(109, "element with a value that is not finite, " + of_element(small_name(n), n) + ", " +
                            std::string(field) + " " + std::string(value) + at(line));
}
// One line per field, not per connection: distances -3 and -4 with area -5 give three findings
// with the same export line, in the order first distance, second distance, interface area.
std::string negative_connection(std::int32_t a, std::int32_t b, std::string_view field, std::string_view value,
                                int line) {
    return warning(110, "connection with a negative value, " + of_connection(small_name(a), small_name(b), a, b) +
                            ", " + std::string(field) + " " + std::string(value) + at(line));
}
// No value is printed, as both are zero once read. The limit is the smallest normal number, about
// 2.2e-308: 1e-310 beside a 0 is a finding, while 1e-307 beside a 0 is not.
std::string both_zero(std::int32_t a, std::int32_t b, int line) {
    return warning(111, "connection with both distances zero, " + of_connection(small_name(a), small_name(b), a, b) +
                            at(line));
}
// The bounds themselves are allowed and the test is made on the value as read: -1.0000000000000002
// is the next number below -1 and is found, while 1.00000000000000001 has already become 1 and is
// not.
std::string cosine(std::int32_t a, std::int32_t b, std::string_view value, int line) {
    return warning(112, "connection with a cosine outside [-1, 1], " +
                            of_connection(small_name(a), small_name(b), a, b) + ", cosine " + std::string(value) +
                            at(line));
}
// A cosine that is NaN or infinite belongs here and is not reported as outside its interval a
// second time.
std::string connection_not_finite(std::int32_t a, std::int32_t b, std::string_view field, std::string_view value,
                                  int line) {
    return warning(113, "connection with a value that is not finite, " +
                            of_connection(small_name(a), small_name(b), a, b) + ", " + std::string(field) + " " +
                            std::string(value) + at(line));
}

// The totals of values count each bad field, so an element with both its volume and its area
// negative adds two. The kind for two zero distances counts connections instead.
std::string negative_elements_in_all(int n) { return info(208, "negative element values", n); }
std::string elements_not_finite_in_all(int n) { return info(209, "element values not finite", n); }
std::string negative_connections_in_all(int n) { return info(210, "negative connection values", n); }
std::string both_zero_in_all(int n) { return info(211, "connections with both distances zero", n); }
std::string cosines_in_all(int n) { return info(212, "cosines outside [-1, 1]", n); }
std::string connections_not_finite_in_all(int n) { return info(213, "connection values not finite", n); }

// An export and what the checked run must give for it: the exit status, 0 when there is no
// finding, and the whole of standard error. The run without the check has no fields here, because
// it must end with 0 and print nothing for every case.
struct ValuesCase {
    const char* name;
    std::string input;
    int status;
    std::string err;
};

// Found by GoogleTest when it prints a parameter. Without it a failing case would be shown as a
// dump of the object's bytes.
void PrintTo(const ValuesCase& c, std::ostream* out) { *out << c.name; }

// 25 negative volumes and 22 cosines above 1: 20 of each listed, then the total.
ValuesCase limit_case() {
    // Both lists go past the limit, so the test shows that each kind has a count of its own:
    // reaching 20 volumes does not shorten the list of cosines.
    std::vector<std::string> elements;
    std::string err;
    for (int i = 1; i <= 25; ++i) {
        elements.push_back(el(i, "-" + std::to_string(i)));
        if (i <= 20) err += negative_element(i, "volume", "-" + std::to_string(i), 2 + i);
    }
    // The total is of what was found, 25, not of the 20 lines above it.
    err += negative_elements_in_all(25);
    std::vector<std::string> connections;
    for (int j = 1; j <= 22; ++j) {
        // The highest element named is 23, within the 25 that exist, so no names finding mixes
        // into the expected text.
        connections.push_back(co(j, j + 1, "1 1", "1", "2"));
        if (j <= 20) err += cosine(j, j + 1, "2", 3 + 25 + j);
    }
    err += cosines_in_all(22);
    // Cosines are found as well, but the negative elements are the earlier kind and give the
    // status.
    return {"AtMost20OfEachKindThenTheTotal", export_of(elements, connections), 108, err};
}

// Lines past the chunks in which the reading hands them over (512 lines each).
ValuesCase long_case() {
    std::vector<std::string> elements;
    for (int i = 1; i <= 1200; ++i) elements.push_back(el(i));
    std::string err;
    // Indices from 0, chosen at the edges of the chunks: the last line of the first chunk, the
    // first of the second, and the very last line, which falls in a chunk that is not full. A line
    // number or an order lost between chunks would show here.
    const std::pair<int, const char*> negative_at[] = {{0, "    1"}, {511, "  E12"}, {512, "  E13"}, {1199, " AB 0"}};
    for (const auto& [i, name] : negative_at) {
        elements[static_cast<std::size_t>(i)] = el(i + 1, "1", "-0.5");
        err += warning(108, "element with a negative value, " + of_element(name, i + 1) + ", heat-exchange area -0.5" +
                                at(3 + i));
    }
    err += negative_elements_in_all(4);
    // The same pair repeated is no finding in itself, so only the lines replaced below are
    // reported.
    std::vector<std::string> connections(1100, co(1, 2));
    for (const int j : {511, 1023, 1099}) {
        connections[static_cast<std::size_t>(j)] = co(1, 2, "0 0");
        err += both_zero(1, 2, 4 + 1200 + j);
    }
    err += both_zero_in_all(3);
    return {"LongExportOverManyChunks", export_of(elements, connections), 108, err};
}

const ValuesCase kValuesCases[] = {
    {"CleanMeshIsSilent", kWorkedExport, 0, ""},
    // A zero is meant: a negative zero, a subnormal (the conversion reads it as zero), a value
    // that rounds to zero, one zero distance; a cosine of exactly 1 or -1; negative coordinates.
    {"ZerosAndTheEdgesAreNoFinding",
     export_of({el(1, "0", "-0"), el(2, "-1e-310", "-4.9e-324"), el(3, "-2.2e-308", "-1e-400", "-1 -2.5 -1e300")},
               {co(1, 2, "0 1"), co(2, 3, "-0 1e-3", "0", "1"), co(1, 3, "2 -0", "-1e-310", "-1"),
                co(3, 1, "1 1", "1", "-0")}),
     0, ""},
    {"NegativeVolumeAndArea",
     export_of({el(1, "-2.5"), el(2, "1", "-0.1"), el(3, "-1e-300", "-2.2250738585072014e-308"), el(4)}, {co(1, 2)}),
     108,
     negative_element(1, "volume", "-2.5", 3) + negative_element(2, "heat-exchange area", "-0.1", 4) +
         negative_element(3, "volume", "-1e-300", 5) +
         negative_element(3, "heat-exchange area", "-2.2250738585072014e-308", 5) + negative_elements_in_all(4)},
    {"NegativeDistancesAndArea",
     export_of({el(1), el(2)}, {co(1, 2, "-1 1"), co(2, 1, "1 -0.25"), co(1, 2, "1 1", "-7"),
                                co(2, 1, "-3 -4", "-5")}),
     110,
     negative_connection(1, 2, "first distance", "-1", 6) + negative_connection(2, 1, "second distance", "-0.25", 7) +
         negative_connection(1, 2, "interface area", "-7", 8) + negative_connection(2, 1, "first distance", "-3", 9) +
         negative_connection(2, 1, "second distance", "-4", 9) + negative_connection(2, 1, "interface area", "-5", 9) +
         negative_connections_in_all(6)},
    // Two zeros, however written; a subnormal is one.
    {"BothDistancesZero",
     export_of({el(1), el(2)}, {co(1, 2, "0 0"), co(1, 2, "-0 0.0"), co(1, 2, "1e-310 0"), co(1, 2, "0 1e-307")}), 111,
     both_zero(1, 2, 6) + both_zero(1, 2, 7) + both_zero(1, 2, 8) + both_zero_in_all(3)},
    {"CosineOutsideTheUnitInterval",
     export_of({el(1), el(2)}, {co(1, 2, "1 1", "1", "1.5"), co(2, 1, "1 1", "1", "-1.0000000000000002"),
                                co(1, 2, "1 1", "1", "1.00000000000000001"), co(2, 1, "1 1", "1", "-1e300")}),
     112,
     // 1.00000000000000001 rounds to 1.
     cosine(1, 2, "1.5", 6) + cosine(2, 1, "-1.0000000000000002", 7) + cosine(2, 1, "-1e+300", 9) + cosines_in_all(3)},
    // Every spelling of the reader; not finite is the only finding of such a value, even a
    // negative one or a cosine.
    {"ValuesThatAreNotFinite",
     export_of({el(1, "INF"), el(2, "-inf", "NAN"), el(3, "1", "1", "1 Infinity -NaN(7)"), el(4, "-1", "1", "nan 0 0")},
               {co(1, 2, "NAN 1"), co(2, 3, "1 -INFINITY", "inf", "NaN"), co(3, 4, "-INF -1")}),
     108,
     negative_element(4, "volume", "-1", 6) + negative_elements_in_all(1) +
         element_not_finite(1, "volume", "Infinity", 3) + element_not_finite(2, "volume", "-Infinity", 4) +
         element_not_finite(2, "heat-exchange area", "NaN", 4) + element_not_finite(3, "y coordinate", "Infinity", 5) +
         element_not_finite(3, "z coordinate", "NaN", 5) + element_not_finite(4, "x coordinate", "NaN", 6) +
         elements_not_finite_in_all(6) + negative_connection(3, 4, "second distance", "-1", 10) +
         negative_connections_in_all(1) + connection_not_finite(1, 2, "first distance", "NaN", 8) +
         connection_not_finite(2, 3, "second distance", "-Infinity", 9) +
         connection_not_finite(2, 3, "interface area", "Infinity", 9) + connection_not_finite(2, 3, "cosine", "NaN", 9) +
         connection_not_finite(3, 4, "first distance", "-Infinity", 10) + connections_not_finite_in_all(5)},
    // The value as read, in its shortest form that reads back the same.
    {"ValueInItsShortestForm",
     export_of({el(1, "-0.1000000000000000055511151231257827"), el(2, "-1d2", "-1.5+3"),
                el(3, "-123456789012345678", "-.30000000000000004"), el(4, "-1.7976931348623157E308", "-5Q-1")},
               {}),
     108,
     negative_element(1, "volume", "-0.1", 3) + negative_element(2, "volume", "-100", 4) +
         negative_element(2, "heat-exchange area", "-1500", 4) +
         negative_element(3, "volume", "-123456789012345680", 5) +
         negative_element(3, "heat-exchange area", "-0.30000000000000004", 5) +
         negative_element(4, "volume", "-1.7976931348623157e+308", 6) +
         negative_element(4, "heat-exchange area", "-0.5", 6) + negative_elements_in_all(7)},
    // The line of a finding is the one its read begins on, and a value the read leaves
    // unassigned (a null value, a slash) is the previous line's, as MESH shows it.
    {"ValuesOnContinuedAndShortLines",
     "4 2\nELEMENTS\n1 1 1\n-3\n0 0 0\n2 1 1 ,, 0 0 0\n3 1 -2 /\n4 1 1 1 1 1 1\nCONNECTIONS\n1 2 1\n1\n-1 1 1.25\n"
     "2 3 1 5 /\n",
     108,
     negative_element(1, "heat-exchange area", "-3", 3) + negative_element(2, "heat-exchange area", "-3", 6) +
         negative_element(3, "volume", "-2", 7) + negative_element(3, "heat-exchange area", "-3", 7) +
         negative_elements_in_all(4) + negative_connection(1, 2, "second distance", "-1", 10) +
         negative_connection(2, 3, "second distance", "-1", 13) + negative_connections_in_all(2) +
         cosine(1, 2, "1.25", 10) + cosine(2, 3, "1.25", 13) + cosines_in_all(2)},
    {"LinesEndedByCrLf", "1 1\r\nh\r\n1 1 -1 1 1 1 1\r\nh\r\n1 1 1 0 0 1 2\r\n", 93,
     warning(93, "connection joins an element to itself, name \"    1\", elements 1 and 1, export line 5") +
         info(193, "connections of an element to itself", 1) + negative_element(1, "volume", "-1", 3) +
         negative_elements_in_all(1) + both_zero(1, 1, 5) + both_zero_in_all(1) + cosine(1, 1, "2", 5) +
         cosines_in_all(1)},
    // Names first, whatever comes first in the export.
    {"NamesFindingsComeFirst",
     export_of({el(1, "-1"), el(2), el(2, "1", "1", "NAN 1 1")}, {co(1, 3, "1 1", "1", "3"), co(1, 2, "-1 1")}), 91,
     warning(91, "duplicate element name \"    2\", element 2, export line 5") +
         info(191, "duplicate element names", 1) +
         warning(92, "connection names an element not in ELEME, name \"    3\", element 3, export line 7") +
         info(192, "names of connections not in ELEME", 1) + negative_element(1, "volume", "-1", 3) +
         negative_elements_in_all(1) + element_not_finite(2, "x coordinate", "NaN", 5) +
         elements_not_finite_in_all(1) + negative_connection(1, 2, "first distance", "-1", 8) +
         negative_connections_in_all(1) + cosine(1, 3, "3", 7) + cosines_in_all(1)},
    // The status is the first kind in the order of the reports.
    {"OnlyACosineGivesStatus112", export_of({el(1), el(2)}, {co(1, 2, "1 1", "1", "-2")}), 112,
     cosine(1, 2, "-2", 6) + cosines_in_all(1)},
    {"OnlyAConnectionNotFiniteGivesStatus113", export_of({el(1), el(2)}, {co(1, 2, "1 1", "NAN")}), 113,
     connection_not_finite(1, 2, "interface area", "NaN", 6) + connections_not_finite_in_all(1)},
    {"ElementKindsBeforeConnectionKinds", export_of({el(1), el(2, "1", "1", "0 0 -INF")}, {co(1, 2, "0 0")}), 109,
     element_not_finite(2, "z coordinate", "-Infinity", 4) + elements_not_finite_in_all(1) + both_zero(1, 2, 6) +
         both_zero_in_all(1)},
    {"ANamesKindBeforeAnyValuesKind", export_of({el(1, "-1"), el(2)}, {co(2, 2, "0 0")}), 93,
     warning(93, "connection joins an element to itself, name \"    2\", elements 2 and 2, export line 6") +
         info(193, "connections of an element to itself", 1) + negative_element(1, "volume", "-1", 3) +
         negative_elements_in_all(1) + both_zero(2, 2, 6) + both_zero_in_all(1)},
    limit_case(),
    long_case(),
};

// The parameter pairs a case with a reading mode, so every expected text must hold in all the
// modes, however the export is read.
class ValuesCheck : public ::testing::TestWithParam<std::tuple<ValuesCase, Mode>> {};

// The findings on standard error, the status of the first kind, and MESH exactly as without the check.
TEST_P(ValuesCheck, ReportsTheFindingsAfterTheConversion) {
    const auto& [c, mode] = GetParam();
    SKIP_UNLESS_CONFINABLE(mode);
    const Outcome unchecked = run(c.input, false, mode);
    // These stop the test at once, since an unchecked run that failed or printed something is no
    // measure for the checked one. They also show that bad values alone never make the conversion
    // fail.
    ASSERT_TRUE(unchecked.result.exited_with(0)) << unchecked.result.describe_end() << "\n" << unchecked.result.err;
    ASSERT_EQ(unchecked.result.err, "");
    const Outcome r = run(c.input, true, mode);
    EXPECT_TRUE(r.result.exited_with(c.status)) << r.result.describe_end() << "\n" << r.result.err;
    // Compared as a whole, so an extra line, a missing total or a changed order fails as much as a
    // wrong value.
    EXPECT_EQ(r.result.err, c.err);
    // The unchecked run supplies the expected MESH, so the cases need not spell it out. The check
    // may only add a report and a status, even where it has findings.
    EXPECT_EQ(r.mesh, unchecked.mesh);
}

// GoogleTest needs a different name for each instance, and the case's name alone would come back
// once for every mode.
std::string values_case_name(const ::testing::TestParamInfo<std::tuple<ValuesCase, Mode>>& info) {
    return std::string(std::get<0>(info.param).name) + mode_name(std::get<1>(info.param));
}

// Every case is run in every mode, so one more entry in either list adds a whole row of tests,
// each with two runs of the program.
INSTANTIATE_TEST_SUITE_P(Cases, ValuesCheck,
                         ::testing::Combine(::testing::ValuesIn(kValuesCases), ::testing::ValuesIn(kModes)),
                         values_case_name);

}  // namespace
}  // namespace e2e
