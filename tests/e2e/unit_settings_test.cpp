// The variables that shape the units: a bad record length, block size or block count fails
// the first connection before MESH is touched; good values and buffering leave every byte of
// MESH as it is without them.
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/meshconv_case.h"

namespace e2e {
namespace {

const std::string kOldMesh = longer_old_mesh();
const std::string kBadRecordLength = "forrtl: severe (99): FORT_FMT_RECL environment variable has erroneous syntax\r\n";
const std::string kBadBlockSize = "forrtl: severe (106): FORT_BLOCKSIZE environment variable has erroneous syntax\r\n";
const std::string kBadBufferCount =
    "forrtl: severe (107): FORT_BUFFERCOUNT environment variable has erroneous syntax\r\n";
const std::string kNotFound = severe_report(29, "file not found", 1);

MeshCase bad(const char* name, const char* variable, const char* value, const std::string& err, int status) {
    return {.name = name, .input = kWorkedExport, .env = {{variable, value}}, .status = status, .err = err};
}

const MeshCase kBadValues[] = {
    bad("RecordLengthWord", "FORT_FMT_RECL", "abc", kBadRecordLength, 99),
    bad("RecordLengthNegative", "FORT_FMT_RECL", "-5", kBadRecordLength, 99),
    bad("RecordLengthDigitsThenLetter", "FORT_FMT_RECL", "80x", kBadRecordLength, 99),
    bad("RecordLengthAbove32Bits", "FORT_FMT_RECL", "2147483648", kBadRecordLength, 99),
    bad("BlockSizeWord", "FORT_BLOCKSIZE", "abc", kBadBlockSize, 106),
    bad("BlockSizeNegative", "FORT_BLOCKSIZE", "-5", kBadBlockSize, 106),
    bad("BlockSizeLargestInteger", "FORT_BLOCKSIZE", "2147483647", kBadBlockSize, 106),
    bad("BlockSizeJustAboveItsRange", "FORT_BLOCKSIZE", "2147467265", kBadBlockSize, 106),
    bad("BufferCountWord", "FORT_BUFFERCOUNT", "abc", kBadBufferCount, 107),
    bad("BufferCountNegative", "FORT_BUFFERCOUNT", "-5", kBadBufferCount, 107),
    bad("BufferCount128", "FORT_BUFFERCOUNT", "128", kBadBufferCount, 107),
    // A bad record length is found before any file is opened, the block values after the open.
    {.name = "RecordLengthBeforeTheMissingExport", .env = {{"FORT_FMT_RECL", "abc"}}, .status = 99, .err = kBadRecordLength},
    {.name = "RecordLengthBeforeBlockSize",
     .input = kWorkedExport,
     .env = {{"FORT_FMT_RECL", "abc"}, {"FORT_BLOCKSIZE", "abc"}},
     .status = 99,
     .err = kBadRecordLength},
    {.name = "MissingExportBeforeBlockSize", .env = {{"FORT_BLOCKSIZE", "abc"}}, .status = 29, .err = kNotFound},
    // Buffering off, the block values are still checked.
    {.name = "BlockSizeWithBufferingOff",
     .input = kWorkedExport,
     .env = {{"FORT_BLOCKSIZE", "-5"}, {"FORT_BUFFERED", "no"}},
     .status = 106,
     .err = kBadBlockSize},
};

class BadUnitSetting : public ::testing::TestWithParam<MeshCase> {};

// Every bad value fails unit 1: a missing MESH is not created, an existing one keeps every byte.
TEST_P(BadUnitSetting, FailsTheFirstConnectionWithoutMesh) { check_case(without_traceback(GetParam())); }

TEST_P(BadUnitSetting, FailsTheFirstConnectionLeavingOldMesh) {
    check_case(without_traceback(leaving_old_mesh(GetParam(), kOldMesh)));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadUnitSetting, ::testing::ValuesIn(kBadValues), case_name);

// Good values, on an export large enough for a buffer to be handed over many times: MESH is
// byte for byte what it is with every variable unset (and nothing of an older one is left).
struct GoodSetting {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
};

void PrintTo(const GoodSetting& c, std::ostream* out) { *out << c.name; }

// Built by the first case that runs, not by every test process.
const GeneratedExport& large_export() {
    static const GeneratedExport large = generated_export(3000, 1500);
    return large;
}

const GoodSetting kGoodValues[] = {
    {"NothingSet", {}},
    {"BufferedYes", {{"FORT_BUFFERED", "yes"}}},
    {"Buffered1", {{"FORT_BUFFERED", "1"}}},
    {"BufferedTrue", {{"FORT_BUFFERED", "TRUE"}}},
    {"BufferedNo", {{"FORT_BUFFERED", "no"}}},
    {"Buffered0", {{"FORT_BUFFERED", "0"}}},
    {"BufferedOn", {{"FORT_BUFFERED", "on"}}},
    {"BufferedEmpty", {{"FORT_BUFFERED", ""}}},
    {"RecordLengthZero", {{"FORT_FMT_RECL", "0"}}},
    {"RecordLengthDefault", {{"FORT_FMT_RECL", "132"}}},
    {"RecordLengthWithBlankAndPlus", {{"FORT_FMT_RECL", "  +200"}}},
    {"RecordLengthOneAboveTheRecords", {{"FORT_FMT_RECL", "81"}}},
    {"BlockSizeLargestWithoutBuffering", {{"FORT_BLOCKSIZE", "2147467264"}}},
    {"BufferCountLargestWithoutBuffering", {{"FORT_BUFFERCOUNT", "127"}}},
    // Unbuffered writes of one record each, whatever the block size.
    {"BlockSizeOneWithoutBuffering", {{"FORT_BLOCKSIZE", "1"}}},
    // 512 bytes: handed over every four records.
    {"BufferedBlockSizeOne", {{"FORT_BUFFERED", "yes"}, {"FORT_BLOCKSIZE", "1"}}},
    {"BufferedThreeSmallBlocks", {{"FORT_BUFFERED", "yes"}, {"FORT_BLOCKSIZE", "512"}, {"FORT_BUFFERCOUNT", "+3"}}},
    // 1 MiB of buffer, more than the whole MESH: one write at the end, in pieces of 131072 bytes.
    {"BufferedLargestCount", {{"FORT_BUFFERED", "yes"}, {"FORT_BUFFERCOUNT", "127"}}},
    // A buffer larger than the largest single write: pieces of the block size.
    {"BufferedTwoBlocksOfAbout100k", {{"FORT_BUFFERED", "yes"}, {"FORT_BLOCKSIZE", "100000"}, {"FORT_BUFFERCOUNT", "2"}}},
    // A record length above the block size: the buffer is one record and 4 bytes, handed over
    // at every record.
    {"BufferedRecordLengthAboveTheBlock", {{"FORT_BUFFERED", "y"}, {"FORT_BLOCKSIZE", "512"}, {"FORT_FMT_RECL", "1000"}}},
    {"BufferedZeroValues", {{"FORT_BUFFERED", "1"}, {"FORT_BLOCKSIZE", "0"}, {"FORT_BUFFERCOUNT", "0"}}},
    {"NoErrorDialogs", {{"FOR_NOERROR_DIALOGS", "y"}}},
};

class GoodUnitSetting : public ::testing::TestWithParam<GoodSetting> {};

TEST_P(GoodUnitSetting, WritesTheSameMesh) {
    const GeneratedExport& large = large_export();
    check_case({.name = GetParam().name,
                .input = large.input,
                .old_mesh = kOldMesh,
                .env = GetParam().env,
                .mesh = large.mesh});
}

INSTANTIATE_TEST_SUITE_P(Cases, GoodUnitSetting, ::testing::ValuesIn(kGoodValues),
                         [](const ::testing::TestParamInfo<GoodSetting>& info) { return std::string(info.param.name); });

// A record longer than a fixed record length is failure 66; the records before it stay.
TEST(FixedRecordLength, ARecordThatDoesNotFitIsFailure66) {
    for (const char* buffering : {"no", "yes"}) {
        check_case({.name = "RecordLength40",
                    .input = kWorkedExport,
                    .old_mesh = kOldMesh,
                    .env = {{"FORT_FMT_RECL", "40"}, {"FORT_BUFFERED", buffering}, {"FOR_DISABLE_STACK_TRACE", "1"}},
                    .status = 66,
                    .mesh = records({"ELEME"}),
                    .err = severe_report(66, "output statement overflows record", 2)});
    }
}

}  // namespace
}  // namespace e2e
