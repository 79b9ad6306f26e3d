// Where the records go: cutting an older file, the end of the file, and every failure.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "convert/mesh_layouts.h"
#include "record_io/write/record_writer.h"
#include "support/memory_channel.h"

namespace {

using record_io::FieldKind;
using record_io::FieldSpec;
using record_io::OutputItem;
using record_io::end_file;
using record_io::write_records;
using test_support::ReportedFailure;
namespace layouts = convert::layouts;

// The expected files below count on this item giving a record of 7 bytes, the five letters plus CR
// and LF.
const OutputItem kEleme[] = {std::string_view("ELEME")};
const OutputItem kBlank[] = {std::string_view(" ")};

// Runs `operation` and returns the failure it reported (number 0 when none).
template <typename Operation>
ReportedFailure failure_of(Operation operation) {
    // Only a ReportedFailure is caught. An exception of another type passes through and fails the
    // test by itself instead of looking like a reported number.
    try {
        operation();
    } catch (const ReportedFailure& failure) {
        return failure;
    }
    // An operation that returns normally ends here, so a test expecting 38 sees 0 when nothing
    // failed.
    return ReportedFailure(0, 0);
}

// The mark end_after_next_record is used up by one record: write_records sets the file end behind
// that record and clears the mark, so later records extend the file without another cut.
TEST(WriterFileEnd, FirstRecordCutsAnOlderLongerFile) {
    test_support::MemoryUnit unit({}, 2);
    unit.channel.preset_file(std::string(1000, 'X'));
    unit.io.end_after_next_record = true;

    write_records(unit.io, layouts::kBlockHeader, kEleme);
    // Of the 1000 preset bytes none is left: the record covers the first 7 and the cut drops the
    // other 993.
    EXPECT_EQ(unit.channel.file(), "ELEME\r\n");
    EXPECT_FALSE(unit.io.end_after_next_record);

    write_records(unit.io, layouts::kBlockSeparator, {});
    write_records(unit.io, layouts::kFinalRecord, kBlank);
    EXPECT_EQ(unit.channel.set_end_calls(), 1) << "only the first record cuts the file";
    end_file(unit.io);
    EXPECT_EQ(unit.channel.file(), "ELEME\r\n \r\nCONNE\r\n \r\n");
    // end_file sets the end once more even though nothing lies behind the last record, hence the
    // second call.
    EXPECT_EQ(unit.channel.set_end_calls(), 2);
}

// Without the mark an older tail stays until end_file cuts it, and end_file writes nothing.
TEST(WriterFileEnd, EndFileCutsBehindTheLastRecord) {
    test_support::MemoryUnit unit({}, 2);
    unit.channel.preset_file(std::string(20, 'X'));
    write_records(unit.io, layouts::kBlockHeader, kEleme);
    // The record overwrites the first 7 of the 20 preset bytes, so 13 of them still follow it.
    EXPECT_EQ(unit.channel.file(), "ELEME\r\n" + std::string(13, 'X'));
    // No record comes after this mark. end_file has to clear it all the same, or the first record
    // written later would cut the file.
    unit.io.end_after_next_record = true;
    end_file(unit.io);
    EXPECT_EQ(unit.channel.file(), "ELEME\r\n");
    // The single write is the header record from above; end_file adds none.
    EXPECT_EQ(unit.channel.writes().size(), 1u);
    EXPECT_FALSE(unit.io.end_after_next_record);
}

// The read-only check must come before both the write and the cut. Refusing only the write would
// still let the mark shorten the old file.
TEST(WriterFileEnd, ReadOnlyUnitFails47AndLeavesTheFileAlone) {
    test_support::MemoryUnit unit({}, 2);
    unit.channel.preset_file("old content\r\n");
    unit.io.read_only = true;
    unit.io.end_after_next_record = true;
    const auto failure = failure_of([&] { write_records(unit.io, layouts::kBlockHeader, kEleme); });
    EXPECT_EQ(failure.number, 47);
    EXPECT_EQ(unit.channel.file(), "old content\r\n");
    EXPECT_TRUE(unit.channel.writes().empty());
    EXPECT_EQ(unit.channel.set_end_calls(), 0);
}

// The number names the kind of operation that failed, and the code is the channel's own error
// passed on unchanged. Each block uses a fresh unit, so one refusal cannot affect the next.
TEST(WriterFileEnd, RefusedOperationsReportTheirNumberAndCode) {
    {
        test_support::MemoryUnit unit({}, 2);
        unit.channel.refuse_writes(28);
        const auto failure = failure_of([&] { write_records(unit.io, layouts::kBlockHeader, kEleme); });
        EXPECT_EQ(failure.number, 38);
        EXPECT_EQ(failure.code, 28u);
    }
    {
        // The record is written; cutting the older file behind it is refused.
        test_support::MemoryUnit unit({}, 2);
        unit.channel.preset_file(std::string(16, 'X'));
        unit.io.end_after_next_record = true;
        unit.channel.refuse_set_end(5);
        const auto failure = failure_of([&] { write_records(unit.io, layouts::kBlockHeader, kEleme); });
        // A refused cut inside write_records has the same number as a refused write; here only the
        // code and the file contents tell them apart.
        EXPECT_EQ(failure.number, 38);
        EXPECT_EQ(failure.code, 5u);
        // The record's 7 bytes stay in place after the failure, with 16 - 7 = 9 old bytes behind
        // them.
        EXPECT_EQ(unit.channel.file(), "ELEME\r\n" + std::string(9, 'X'));
    }
    {
        test_support::MemoryUnit unit({}, 2);
        write_records(unit.io, layouts::kBlockHeader, kEleme);
        unit.channel.refuse_set_end(13);
        const auto failure = failure_of([&] { end_file(unit.io); });
        // The same refused set_end is 33 when it comes from end_file, against 38 when it comes
        // from write_records.
        EXPECT_EQ(failure.number, 33);
        EXPECT_EQ(failure.code, 13u);
    }
}

// A buffered unit's collected records must reach the file before its end is set.
class RefusingFlush final : public record_io::ByteSink, public record_io::FailureRoute {
public:
    record_io::ErrorCode write(std::span<const char>) override { return 0; }
    // Flush is the only operation here that returns a nonzero code, so a failure with code 112 can
    // come from nowhere else.
    record_io::ErrorCode flush() override { return 112; }
    record_io::ErrorCode set_end() override {
        ++set_end_calls;
        return 0;
    }
    // A failure route must not return to its caller. Throwing meets that rule and lets failure_of
    // pick up the number and code.
    [[noreturn]] void fail(int number, record_io::ErrorCode code) override { throw ReportedFailure(number, code); }
    int set_end_calls = 0;
};

TEST(WriterFileEnd, RefusedFlushAtEndFileIs38) {
    RefusingFlush channel;
    record_io::UnitIo unit;
    unit.number = 2;
    // One object serves as both the sink and the failure route. This unit has no source, as
    // end_file does not read.
    unit.attach(nullptr, &channel, &channel);
    const auto failure = failure_of([&] { end_file(unit); });
    EXPECT_EQ(failure.number, 38);
    EXPECT_EQ(failure.code, 112u);
    // The end must not be set after a failed flush: the file would be cut at a place that leaves
    // out the collected records.
    EXPECT_EQ(channel.set_end_calls, 0);
}

// With a fixed record length a longer record is failure 66 and none of its bytes are
// written; records ended before it in the same call are in the file.
TEST(WriterFileEnd, FixedRecordLengthLimitsRecords) {
    // 80 characters fill the fixed length exactly and must pass; 81 is the smallest length that
    // must fail.
    const std::string eighty(80, 'a');
    const std::string eighty_one(81, 'b');
    const FieldSpec fits[] = {{.kind = FieldKind::Literal, .text = eighty}};
    const FieldSpec too_long[] = {{.kind = FieldKind::Literal, .text = "ok"},
                                  {.kind = FieldKind::RecordBreak},
                                  {.kind = FieldKind::Literal, .text = eighty_one}};
    // The skip moves to column 201, far past the limit of 80, yet the record is just "x", because
    // a skip with nothing behind it adds no blanks. The limit applies to what is written, not to
    // the column reached.
    const FieldSpec skip_past_end[] = {{.kind = FieldKind::Literal, .text = "x"},
                                       {.kind = FieldKind::Skip, .count = 200}};

    test_support::MemoryUnit unit({}, 2);
    unit.io.fixed_record_length = 80;
    write_records(unit.io, fits, {});
    write_records(unit.io, skip_past_end, {});
    EXPECT_EQ(unit.channel.file(), eighty + "\r\nx\r\n");
    const auto failure = failure_of([&] { write_records(unit.io, too_long, {}); });
    EXPECT_EQ(failure.number, 66);
    // The break ended "ok" as a record of its own before the long literal was met, so it stays in
    // the file while no "b" does.
    EXPECT_EQ(unit.channel.file(), eighty + "\r\nx\r\nok\r\n");
}

TEST(WriterFileEnd, AWriteWaitsForTheUnitHeldElsewhere) {
    test_support::MemoryUnit unit({}, 2);
    // The lock is recursive, so the write has to run on another thread; on this one it would take
    // the lock again and not wait.
    std::unique_lock<std::recursive_mutex> held(unit.io.lock);
    std::thread writer([&] { write_records(unit.io, layouts::kBlockHeader, kEleme); });
    // The pause gives the writer time to reach the lock. A writer that starts late can only hide
    // an early write, not make a correct one fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(unit.channel.writes().empty());
    // Release before joining: the writer cannot finish while this thread holds the unit, and join
    // would wait forever.
    held.unlock();
    writer.join();
    EXPECT_EQ(unit.channel.file(), "ELEME\r\n");
}

}  // namespace
