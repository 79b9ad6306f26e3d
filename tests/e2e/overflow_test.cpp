// An element number above 359999 cannot be named: MESH receives the records written so far
// and the two message records, the same lines go to standard error, and the run ends with
// its own exit status so that a script sees the conversion failed.
#include <string>

#include "e2e/meshconv_case.h"

namespace e2e {
namespace {

constexpr int kUnnameableStatus = 90;

const std::string kExportHead = "3 1\nh\n1 1 1.0 2.5 0.0 -1.0 0.5\n";
const std::string kExportTail = "3 1 1 1 1 1 1\nh\n1 3 1 0.5 0.5 1.0 -1.0\n";

const MeshCase kCases[] = {
    {.name = "Element360000",
     .input = kExportHead + "360000 2 1.0 1.0 1.0 1.0 1.0\n" + kExportTail,
     .old_mesh = longer_old_mesh(),
     .status = kUnnameableStatus,
     .mesh = records({"ELEME", kElementOne}) + overflow_message("360000"),
     .err = overflow_message("360000")},
    {.name = "ElementOfSevenDigitsFillsTheFieldWithAsterisks",
     .input = "1 0\nh\n1000000 2 1.0 1.0 1.0 1.0 1.0\nh\n",
     .status = kUnnameableStatus,
     .mesh = records({"ELEME"}) + overflow_message("******"),
     .err = overflow_message("******")},
    {.name = "LargestIntegerElement",
     .input = "1 0\nh\n2147483647 2 1.0 1.0 1.0 1.0 1.0\nh\n",
     .status = kUnnameableStatus,
     .mesh = records({"ELEME"}) + overflow_message("******"),
     .err = overflow_message("******")},
    {.name = "SecondNumberOfAConnection",
     .input = "1 2\nh\n1 1 1.0 2.5 0.0 -1.0 0.5\nh\n1 400000 1 1 1 1 1\n1 1 1 1 1 1 1\n",
     .status = kUnnameableStatus,
     .mesh = records({"ELEME", kElementOne, " ", "CONNE"}) + overflow_message("400000"),
     .err = overflow_message("400000")},
    // The first number of a connection is encoded first, so it is the one the message names.
    {.name = "BothNumbersOfAConnection",
     .input = "1 1\nh\n1 1 1.0 2.5 0.0 -1.0 0.5\nh\n500000 400000 1 1 1 1 1\n",
     .status = kUnnameableStatus,
     .mesh = records({"ELEME", kElementOne, " ", "CONNE"}) + overflow_message("500000"),
     .err = overflow_message("500000")},
    // The message records follow the unit's terminator; the console lines keep CR LF.
    {.name = "MessageWithLfTerminator",
     .input = kExportHead + "360000 2 1.0 1.0 1.0 1.0 1.0\n" + kExportTail,
     .env = {{"FOR_FMT_TERMINATOR", "LF"}},
     .status = kUnnameableStatus,
     .mesh = records({"ELEME", kElementOne}, "\n") + overflow_message("360000", "\n"),
     .err = overflow_message("360000")},
};

class Overflow : public ::testing::TestWithParam<MeshCase> {};

TEST_P(Overflow, StopsWithTheMessage) { check_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, Overflow, ::testing::ValuesIn(kCases), case_name);

}  // namespace
}  // namespace e2e
