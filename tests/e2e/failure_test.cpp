// Runs that end with a numbered failure report: the report line on standard error, the
// failure number as exit status, and MESH holding exactly the records completed before.
#include <string>

#include "e2e/meshconv_case.h"

namespace e2e {
namespace {


const std::string kOldMesh = "ELEME\r\nAN OLDER MESH THAT A RUN WITHOUT ANY RECORD MUST LEAVE AS IT IS\r\n \r\n";

std::string report(int number, const char* text) {
    return "forrtl: severe (" + std::to_string(number) + "): " + text + ", unit 1, file %s\r\n";
}

const std::string kNotFound = report(29, "file not found");
const std::string kEndOfFile = report(24, "end-of-file during read");
const std::string kSyntax = report(59, "list-directed I/O syntax error");
const std::string kConversion = report(64, "input conversion error");

const MeshCase kCases[] = {
    // Unit 1 is connected before unit 2: a missing export creates no MESH and changes none.
    {.name = "MissingExport", .status = 29, .err = kNotFound},
    {.name = "MissingExportLeavesOldMesh", .old_mesh = kOldMesh, .status = 29, .mesh = kOldMesh, .err = kNotFound},
    // MESH is created by its connection and stays empty: no record was written.
    {.name = "EmptyExport", .input = "", .status = 24, .mesh = "", .err = kEndOfFile},
    {.name = "EmptyExportLeavesOldMesh", .input = "", .old_mesh = kOldMesh, .status = 24, .mesh = kOldMesh, .err = kEndOfFile},
    {.name = "ExportOfBlankLines", .input = "\n   \n\t\n", .status = 24, .mesh = "", .err = kEndOfFile},
    {.name = "UnreadableCountLeavesOldMesh",
     .input = "2147483648 0\nh\nh\n",
     .old_mesh = kOldMesh,
     .status = 64,
     .mesh = kOldMesh,
     .err = kConversion},
    {.name = "NoFirstHeader", .input = "0 0\n", .status = 24, .mesh = "", .err = kEndOfFile},
    // A truncated export: every record completed before the failure is in MESH, nothing old behind.
    {.name = "TruncatedElementLine",
     .input = "3 1\nh\n1 1 1.0 2.5 0.0 -1.0 0.5\n105 2 1.0e3 0.0 1.5",
     .old_mesh = longer_old_mesh(),
     .status = 24,
     .mesh = records({"ELEME", kElementOne}),
     .err = kEndOfFile},
    {.name = "NoSecondHeader",
     .input = "1 0\nh\n1 1 1.0 2.5 0.0 -1.0 0.5\n",
     .status = 24,
     .mesh = records({"ELEME", kElementOne}),
     .err = kEndOfFile},
    {.name = "FewerConnectionsThanCounted",
     .input = "2 2\nh\n1 1 1.0 2.5 0.0 -1.0 0.5\n105 2 1.0e3 0.0 1.5 2.5 -3.25\nh\n1 105 1 0.5 0.5 1.0 -1.0\n",
     .status = 24,
     .mesh = records({"ELEME", kElementOne, kElementTwo, " ", "CONNE", kConnectionOne}),
     .err = kEndOfFile},
    // A comma at the end of the file serves no item: the element line stays one value short.
    {.name = "TrailingCommaAtEndOfFile",
     .input = "1 0\nh\n1 1 1.0 2.5 0.0 -1.0,",
     .status = 24,
     .mesh = records({"ELEME"}),
     .err = kEndOfFile},
    // A record holding only byte 26 ends the file even though more lines follow.
    {.name = "EndMarkBeforeCountedLines",
     .input = "2 0\nh\n1 1 1.0 2.5 0.0 -1.0 0.5\n\x1a\n105 2 1.0e3 0.0 1.5 2.5 -3.25\nh\n",
     .status = 24,
     .mesh = records({"ELEME", kElementOne}),
     .err = kEndOfFile},
    {.name = "MalformedReal",
     .input = "2 0\nh\n1 1 1.0 2.5 0.0 -1.0 0.5\n2 1 1.0 2.5x 0.0 -1.0 0.5\nh\n",
     .status = 59,
     .mesh = records({"ELEME", kElementOne}),
     .err = kSyntax},
    {.name = "SemicolonIsNoSeparator", .input = "1;0\nh\nh\n", .status = 59, .mesh = "", .err = kSyntax},
    {.name = "RealOverflow",
     .input = "1 0\nh\n1 1 1E400 0 0 0 0\nh\n",
     .status = 64,
     .mesh = records({"ELEME"}),
     .err = kConversion},
    // A real whose truncated value lies outside 32 bits is refused, not turned into -2147483648.
    {.name = "RealOutOfIntegerRange",
     .input = "1 0\nh\n1 1.0E10 1 1 1 1 1\nh\n",
     .status = 64,
     .mesh = records({"ELEME"}),
     .err = kConversion},
    {.name = "WordForAnInteger",
     .input = "1 0\nh\nNaN 1 1 1 1 1 1\nh\n",
     .status = 64,
     .mesh = records({"ELEME"}),
     .err = kConversion},
};

// With the default settings a call-stack listing may follow: the report line comes first.
MeshCase with_traceback(MeshCase c) {
    c.match = StderrMatch::FirstLines;
    return c;
}

class Failure : public ::testing::TestWithParam<MeshCase> {};

TEST_P(Failure, ReportLineIsAllOfStandardError) { check_case(without_traceback(GetParam())); }

TEST_P(Failure, ReportLineComesFirst) { check_case(with_traceback(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Cases, Failure, ::testing::ValuesIn(kCases), case_name);

}  // namespace
}  // namespace e2e
