// The MESH layouts through the writer, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert/mesh_layouts.h"
#include "record_io/write/record_writer.h"
#include "support/memory_channel.h"

namespace {

using record_io::OutputItem;
using record_io::write_records;
namespace layouts = convert::layouts;

// A float among double items: the E fields must take either type, and zero shows as 0.0000E+00. It
// is the third real of an element record and the last of a connection.
constexpr float kZeroColumn = 0.0f;

// The seven records of the small worked mesh: two elements, one connection.
TEST(WriterMeshRecords, WorkedExampleByteForByte) {
    test_support::MemoryUnit unit({}, 2);
    const OutputItem header[] = {std::string_view("ELEME")};
    const OutputItem element1[] = {std::string_view("   "), 1, 1, 1.0, 2.5, kZeroColumn, 0.0, -1.0, 0.5};
    // Code and remainder are separate items: element 105 is "  A" for its one hundred and 5 for
    // the rest, printed in two columns as "  A 5".
    const OutputItem element105[] = {std::string_view("  A"), 5, 2, 1.0e3, 0.0, kZeroColumn, 1.5, 2.5, -3.25};
    const OutputItem connection[] = {std::string_view("   "), 1, std::string_view("  A"), 5, 1,
                                     0.5, 0.5, 1.0, -1.0, kZeroColumn};
    const OutputItem final_record[] = {std::string_view(" ")};

    // The order of calls is the order of the file. Six calls give seven records, because the
    // separator writes two.
    write_records(unit.io, layouts::kBlockHeader, header);
    write_records(unit.io, layouts::kElementRecord, element1);
    write_records(unit.io, layouts::kElementRecord, element105);
    // The separator's text is all in the layout, so its item list is empty.
    write_records(unit.io, layouts::kBlockSeparator, {});
    write_records(unit.io, layouts::kConnectionRecord, connection);
    write_records(unit.io, layouts::kFinalRecord, final_record);

    const std::string expected =
        "ELEME\r\n"
        "    1              10.1000E+010.2500E+010.0000E+000.0000E+00-.1000E+010.5000E+00\r\n"
        "  A 5              20.1000E+040.0000E+000.0000E+000.1500E+010.2500E+01-.3250E+01\r\n"
        " \r\n"
        "CONNE\r\n"
        "    1  A 5                   10.5000E+000.5000E+000.1000E+01-.1000E+010.0000E+00\r\n"
        " \r\n";
    EXPECT_EQ(unit.channel.file(), expected);
    // One write per record, each with its terminator.
    EXPECT_EQ(unit.channel.writes(), (std::vector<std::size_t>{7, 82, 82, 3, 7, 82, 3}));
}

TEST(WriterMeshRecords, FieldOverflowWritesAsterisksAndTheRecordStillGoesOut) {
    test_support::MemoryUnit unit({}, 2);
    // -12 needs three characters but its field has two, and 123456 needs six but has five. Each
    // field fills with asterisks at its own width, so the columns after it stay in place.
    const OutputItem connection[] = {std::string_view("   "), -12, std::string_view("   "), 7, 123456,
                                     1.0, 2.0, 3.0, 4.0, kZeroColumn};
    write_records(unit.io, layouts::kConnectionRecord, connection);
    EXPECT_EQ(unit.channel.file(),
              "   **    7               *****0.1000E+010.2000E+010.3000E+010.4000E+010.0000E+00\r\n");
}

TEST(WriterMeshRecords, BlockSeparatorAndFinalRecord) {
    test_support::MemoryUnit unit({}, 2);
    write_records(unit.io, layouts::kBlockSeparator, {});
    EXPECT_EQ(unit.channel.file(), " \r\nCONNE\r\n");
    // One call, two writes: a blank with its terminator is 3 bytes, CONNE with its own is 7.
    EXPECT_EQ(unit.channel.writes(), (std::vector<std::size_t>{3, 7}));

    // A second unit, so that the file compared below starts empty.
    test_support::MemoryUnit last({}, 2);
    const OutputItem blank[] = {std::string_view(" ")};
    write_records(last.io, layouts::kFinalRecord, blank);
    EXPECT_EQ(last.channel.file(), std::string("\x20\x0d\x0a"));
}

// Everything behind the message's only item is still written: two literals and a break.
TEST(WriterMeshRecords, OverflowMessageWritesBothRecords) {
    // The number's field is six wide: 360000 just fits, while the ten digits of 2147483647 turn
    // into six asterisks.
    struct Case {
        std::int32_t number;
        const char* first;
    } const cases[] = {
        {360000, "NUMBER OF ELEMENTS READ SO FAR, 360000, EXCEEDS ALLOWABLE MAXIMUM OF 359999 ELEMENTS."},
        {2147483647, "NUMBER OF ELEMENTS READ SO FAR, ******, EXCEEDS ALLOWABLE MAXIMUM OF 359999 ELEMENTS."},
    };
    for (const auto& c : cases) {
        test_support::MemoryUnit unit({}, 2);
        const OutputItem number[] = {c.number};
        write_records(unit.io, layouts::kOverflowMessage, number);
        const std::string second = "MODIFICATION OF THIS PROGRAM IS NECESSARY TO CONTINUE.";
        EXPECT_EQ(unit.channel.file(), std::string(c.first) + "\r\n" + second + "\r\n") << c.number;
        // Both texts have the same length, since asterisks keep the field's width; with two
        // terminator bytes this gives the writes of 87 and 56.
        EXPECT_EQ(std::string(c.first).size(), 85u);
        EXPECT_EQ(second.size(), 54u);
        EXPECT_EQ(unit.channel.writes(), (std::vector<std::size_t>{87, 56})) << c.number;
    }
}

TEST(WriterMeshRecords, EveryTerminatorEndsEveryRecord) {
    struct Case {
        record_io::RecordTerminator terminator;
        const char* file;
    } const cases[] = {
        {record_io::RecordTerminator::CrLf, " \r\nCONNE\r\n"},
        {record_io::RecordTerminator::Lf, " \nCONNE\n"},
        {record_io::RecordTerminator::Cr, " \rCONNE\r"},
    };
    for (const auto& c : cases) {
        test_support::MemoryUnit unit({}, 2);
        // Set before the write, as it applies to records as they go out. The other tests leave it
        // alone and expect CR LF.
        unit.io.terminator = c.terminator;
        write_records(unit.io, layouts::kBlockSeparator, {});
        EXPECT_EQ(unit.channel.file(), c.file);
    }
}

}  // namespace
