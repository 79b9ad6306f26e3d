// Successful conversions: mesh_export.txt in a fresh directory, MESH byte for byte, exit
// status 0 and nothing on the console.
#include <string>

#include "e2e/meshconv_case.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

std::string fixture(const char* name) {
    auto bytes = test_support::read_bytes(std::string(MESHCONV_FIXTURES) + "/" + name);
    // The case table below calls this while the program's static objects are being initialised, so
    // a missing fixture ends the whole test program before a single test runs.
    if (!bytes) throw std::runtime_error(std::string("missing fixture ") + name);
    return *bytes;
}

// The result is built in a new string and the inserted text is not scanned again, so a replacement
// may itself contain the character being replaced.
std::string replace_all(std::string text, char from, std::string_view to) {
    std::string out;
    for (char c : text) {
        if (c == from)
            out.append(to);
        else
            out.push_back(c);
    }
    return out;
}

const std::string kWorkedInput =
    "2 1\n"
    "header of the element block\n"
    "1 1 1.0 2.5 0.0 -1.0 0.5\n"
    "105 2 1.0e3 0.0 1.5 2.5 -3.25\n"
    "header of the connection block\n"
    "1 105 1 0.5 0.5 1.0 -1.0\n";

// The seven records of the worked example, spelt out in full.
const char* const kWorkedRecords[] = {
    "ELEME",
    "    1              10.1000E+010.2500E+010.0000E+000.0000E+00-.1000E+010.5000E+00",
    "  A 5              20.1000E+040.0000E+000.0000E+000.1500E+010.2500E+01-.3250E+01",
    " ",
    "CONNE",
    "    1  A 5                   10.5000E+000.5000E+000.1000E+01-.1000E+010.0000E+00",
    " ",
};

// The terminator follows every record, the last one included. The terminator cases pass "\n" or
// "\r" here and so compare the same seven records with another record end.
std::string worked_mesh(std::string_view terminator = "\r\n") {
    std::string out;
    for (const char* r : kWorkedRecords) out.append(r).append(terminator);
    return out;
}

const std::string kWorkedMesh = worked_mesh();

// The text is compared exactly, including the missing space after "ignored:" and the CR LF at the
// end. The cases that expect it also expect the worked MESH with CR LF, since a rejected setting
// must leave the default in force.
const std::string kWarning96 = "forrtl: warning (96): FOR_FMT_TERMINATOR environment variable was ignored:erroneous syntax\r\n";

// Names are given at their full width of five columns, because MESH is compared byte for byte. The
// sixteen element records must stand in the order of the fixture's lines, and the repeated "   -5"
// stands for two separate records.
std::string names_mesh() {
    const char* names[] = {"    5", "  A 5", "  A 0", "  A10", "  I99", " A  0", " AB34", "A   0",
                           "ABC45", "Z   0", "1   0", "9II99", "    0", "   -5", "   -5", "   **"};
    std::string out = records({"ELEME"});
    for (const char* n : names)
        out += records({element(n, "    0", "0.1000E+01", "0.2000E+01", "0.3000E+01", "0.4000E+01", "0.5000E+01")});
    out += records({" ", "CONNE",
                    connection("9II99", "1   0", "    7", "0.1000E+01", "0.2000E+01", "0.3000E+01", "0.4000E+01"),
                    connection("   **", "   -5", "    0", "0.1000E+01", "0.2000E+01", "0.3000E+01", "0.4000E+01"),
                    " "});
    return out;
}

// The list follows the lines of kAttributesInput one by one. 123456 and -12345 need six columns
// and become asterisks, while 99999 and -9999 just fit into five. 2.9 and -2.9 lose their fraction
// towards zero and give 2 and -2.
std::string attributes_mesh() {
    const char* attributes[] = {"*****", "*****", "99999", "-9999", "    2", "   -2", "*****"};
    std::string out = records({"ELEME"});
    int number = 1;
    for (const char* a : attributes) {
        // Four blanks and one digit make up the five columns of a name, which holds only up to 9.
        // A tenth attribute would need different padding.
        const std::string name = "    " + std::to_string(number++);
        out += records({element(name, a, "0.1000E+01", "0.1000E+01", "0.1000E+01", "0.1000E+01", "0.1000E+01")});
    }
    return out + records({" ", "CONNE", " "});
}

// The second count is 0, yet the header of the connection block is still present, because it is
// read even when no connection lines follow. A new line here needs a higher first count and a
// matching entry in attributes_mesh.
const std::string kAttributesInput =
    "7 0\n"
    "attributes that do not fit five columns, and reals read into an integer\n"
    "1 123456 1 1 1 1 1\n"
    "2 -12345 1 1 1 1 1\n"
    "3 99999 1 1 1 1 1\n"
    "4 -9999 1 1 1 1 1\n"
    "5 2.9 1 1 1 1 1\n"
    "6 -2.9 1 1 1 1 1\n"
    "7 2147483647 1 1 1 1 1\n"
    "connections\n";

// Each real fills ten columns. An exponent of three digits takes the place of the letter E, so
// 0.1000+101 stands for 0.1 times ten to the power 101. A negative number gives up the zero before
// the point, as in -.2500E+00. Element 4 reaches both ends of the double range, from 0.4941-323 to
// 0.1798+309.
const std::string kMixedRealsMesh = records({
    "ELEME",
    element("    1", "    1", "0.1500E+03", "0.1500E+04", "0.1000E+01", "0.5000E+00", "-.2500E+00"),
    element("    2", "    1", "       NaN", "  Infinity", " -Infinity", "0.1000E+04", "0.3000E+01"),
    element("    3", "    1", "0.1234E+05", "0.1000E+01", "0.1000+101", "0.2500-100", "0.0000E+00"),
    element("    4", "    1", "0.4941-323", "-.4941-323", "0.1798+309", "0.3333E+00", "0.1500E-02"),
    element("    5", "    1", "0.1235E+30", "0.1235E-29", "0.1000E+04", "-.2500E+00", "0.7000E+01"),
    " ",
    "CONNE",
    connection("    1", "    2", "    3", "  Infinity", "       NaN", "0.1063E+01", "0.1236E+05"),
    " ",
});

// Unassigned values are expected as zeros. The connection record ends in zeros although the last
// element holds 7.0 in all its reals, so values of the element block must not reach the connection
// block.
const std::string kNullsMesh = records({
    "ELEME",
    element("    7", "    0", "0.0000E+00", "0.0000E+00", "0.0000E+00", "0.0000E+00", "0.0000E+00"),
    element("    8", "    0", "0.9000E+01", "0.0000E+00", "0.0000E+00", "0.0000E+00", "0.0000E+00"),
    element("    9", "    3", "0.1000E+01", "0.2000E+01", "0.3000E+01", "0.4000E+01", "0.5000E+01"),
    element("   10", "    3", "0.1000E+01", "0.2000E+01", "0.3000E+01", "0.4000E+01", "0.5000E+01"),
    element("   11", "    4", "0.4000E+01", "0.1500E+01", "0.1500E+01", "0.1500E+01", "0.1500E+01"),
    element("   12", "    4", "0.4000E+01", "0.7000E+01", "0.7000E+01", "0.7000E+01", "0.7000E+01"),
    " ",
    "CONNE",
    connection("    1", "    2", "    0", "0.0000E+00", "0.0000E+00", "0.0000E+00", "0.0000E+00"),
    " ",
});

// Even without data each block keeps its title and its closing blank record. Zero counts, negative
// counts and counts left unassigned all share this result.
const std::string kEmptyBlocks = records({"ELEME", " ", "CONNE", " "});

// The strings used here are defined higher up because static objects of one source file are
// initialised in order of definition; moving the table above them would copy strings not yet
// built. In the terminator cases unit 1 is the export and unit 2 is MESH: "CRLF;LF:1-3,7" sets CR
// LF in general and LF for units 1 to 3 and 7, so MESH ends its records with LF.
const MeshCase kCases[] = {
    {.name = "WorkedExample", .input = kWorkedInput, .mesh = kWorkedMesh},
    {.name = "WorkedExampleCrLfWithEndMark", .input = fixture("export_crlf_end_mark.txt"), .mesh = kWorkedMesh},
    {.name = "LastLineWithoutLineEnd",
     .input = kWorkedInput.substr(0, kWorkedInput.size() - 1),
     .mesh = kWorkedMesh},
    {.name = "LinesBehindTheCountsAreNotRead",
     .input = kWorkedInput + "1 105 1 0.5 0.5 1.0 -1.0\nnot a number at all\n",
     .mesh = kWorkedMesh},
    {.name = "LongerOldMeshIsCut", .input = kWorkedInput, .old_mesh = longer_old_mesh(), .mesh = kWorkedMesh},
    {.name = "CountsZero", .input = "0 0\nfirst header\nsecond header\n", .mesh = kEmptyBlocks},
    // With no element lines the two headers are read back to back; the connection follows.
    {.name = "NegativeElementCountReadsHeadersBackToBack",
     .input = "-2 1\nfirst header\nsecond header\n1 105 1 0.5 0.5 1.0 -1.0\n",
     .mesh = records({"ELEME", " ", "CONNE", kConnectionOne, " "})},
    {.name = "BothCountsNegative", .input = "-1 -7\nfirst header\nsecond header\n", .mesh = kEmptyBlocks},
    {.name = "CountsLeftUnassignedBySlashAreZero", .input = "/\nfirst header\nsecond header\n", .mesh = kEmptyBlocks},
    {.name = "ConnectionCountZero",
     .input = "1 0\nh\n1 1 1.0 2.5 0.0 -1.0 0.5\nh\n",
     .mesh = records({"ELEME", kElementOne, " ", "CONNE", " "})},
    {.name = "ElementLineSplitOverTwoLines",
     .input = "2 1\nh\n1 1 1.0 2.5\n   0.0 -1.0 0.5\n105 2 1.0e3 0.0 1.5 2.5 -3.25\nh\n1 105 1 0.5 0.5 1.0 -1.0\n",
     .mesh = kWorkedMesh},
    {.name = "ExtraValuesOnAnElementLineAreSkipped",
     .input = "2 1\nh\n1 1 1.0 2.5 0.0 -1.0 0.5 9 9 9\n105 2 1.0e3 0.0 1.5 2.5 -3.25, 7, x\nh\n"
              "1 105 1 0.5 0.5 1.0 -1.0 1 2 3\n",
     .mesh = kWorkedMesh},
    {.name = "ElementNames", .input = fixture("export_names.txt"), .mesh = names_mesh()},
    {.name = "AttributesTooWide", .input = kAttributesInput, .mesh = attributes_mesh()},
    {.name = "RealsInMixedForms", .input = fixture("export_mixed_reals.txt"), .mesh = kMixedRealsMesh},
    {.name = "NullsSlashesAndRepeats", .input = fixture("export_nulls_repeats.txt"), .mesh = kNullsMesh},

    // FOR_FMT_TERMINATOR: the record end of MESH, and of the export for the reader.
    {.name = "TerminatorLf", .input = kWorkedInput, .env = {{"FOR_FMT_TERMINATOR", "LF"}}, .mesh = worked_mesh("\n")},
    {.name = "TerminatorLfForUnit2",
     .input = kWorkedInput,
     .env = {{"FOR_FMT_TERMINATOR", "LF:2"}},
     .mesh = worked_mesh("\n")},
    {.name = "TerminatorLfForListedRanges",
     .input = kWorkedInput,
     .env = {{"FOR_FMT_TERMINATOR", "CRLF;LF:1-3,7"}},
     .mesh = worked_mesh("\n")},
    {.name = "TerminatorCrEverywhere",
     .input = replace_all(kWorkedInput, '\n', "\r"),
     .env = {{"FOR_FMT_TERMINATOR", "CR"}},
     .mesh = worked_mesh("\r")},
    // Unit 1 cuts its records at CR; MESH keeps CR LF.
    {.name = "TerminatorCrForUnit1",
     .input = replace_all(kWorkedInput, '\n', "\r"),
     .env = {{"FOR_FMT_TERMINATOR", "CR:1"}},
     .mesh = kWorkedMesh},
    {.name = "TerminatorEmptyMeansCrLf", .input = kWorkedInput, .env = {{"FOR_FMT_TERMINATOR", ""}}, .mesh = kWorkedMesh},
    {.name = "TerminatorEmptyListIgnored",
     .input = kWorkedInput,
     .env = {{"FOR_FMT_TERMINATOR", "LF;"}},
     .mesh = kWorkedMesh,
     .err = kWarning96},
    {.name = "TerminatorLowerCaseIgnored",
     .input = kWorkedInput,
     .env = {{"FOR_FMT_TERMINATOR", "lf"}},
     .mesh = kWorkedMesh,
     .err = kWarning96},
    {.name = "TerminatorDescendingRangeIgnored",
     .input = kWorkedInput,
     .env = {{"FOR_FMT_TERMINATOR", "LF:3-1"}},
     .mesh = kWorkedMesh,
     .err = kWarning96},
};

class Conversion : public ::testing::TestWithParam<MeshCase> {};

// Both instantiations below share this one body, so a case added to kCases without a setting is
// also run in the other reading modes.
TEST_P(Conversion, WritesMeshByteForByte) { check_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, Conversion, ::testing::ValuesIn(kCases), case_name);

// The cases of the values alone (no setting) in the other ways of reading: the records
// collected into larger writes (read ahead, not rendered ahead), and on one processor, where
// the lines are read on the conversion's thread and each block starts from zeros again.
std::vector<MeshCase> in_other_reading_modes() {
    std::vector<MeshCase> out;
    for (const MeshCase& c : kCases) {
        // Sixteen of the 25 cases have no setting of their own and pass this filter, which gives
        // 48 further runs, three for each.
        if (!c.env.empty()) continue;
        out.push_back(buffered(c));
        out.push_back(on_one_processor(c));
        // The three variants come from one case, and Google Test requires unique names within an
        // instantiation, so the wrappers have to leave each variant with a name of its own.
        out.push_back(buffered(on_one_processor(c)));
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(ReadingModes, Conversion, ::testing::ValuesIn(in_other_reading_modes()), case_name);

// A second, smaller run in the same directory leaves nothing of the first one's MESH.
TEST(ConversionRepeated, SmallerSecondRunLeavesNoTraceOfTheFirst) {
    test_support::TempDir dir;
    // Forty elements and no connections, with names from 100 to 4000. Each line carries the seven
    // values an element needs: name, attribute and five reals.
    std::string large = "40 0\nh\n";
    for (int i = 1; i <= 40; ++i) large += std::to_string(i * 100) + " 1 1 1 1 1 1\n";
    large += "h\n";
    dir.write_file("mesh_export.txt", large);
    auto first = run_meshconv(dir, program_environment());
    ASSERT_TRUE(first.exited_with(0)) << first.describe_end() << "\n" << first.err;
    // Makes sure the test can prove something: only if the first MESH is longer than the second
    // could old bytes remain behind the new end.
    ASSERT_GT(dir.read_file("MESH")->size(), kWorkedMesh.size());

    dir.write_file("mesh_export.txt", kWorkedInput);
    auto second = run_meshconv(dir, program_environment());
    // A failure here does not stop the test, so the console text and MESH are still compared and
    // help to explain a wrong exit status.
    EXPECT_TRUE(second.exited_with(0)) << second.describe_end() << "\n" << second.err;
    EXPECT_EQ(second.err, "");
    // The whole content is compared, so leftover records behind the new ones fail as surely as
    // wrong records do.
    EXPECT_EQ(dir.read_file("MESH"), kWorkedMesh);
}

}  // namespace
}  // namespace e2e
