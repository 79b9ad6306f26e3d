// Record cutting: the three terminators, trailing CRs, the last record without terminator,
// the byte-26 mark, records longer than the buffer, records split across block reads, the
// request size, read_text, and failures 39 and 98.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "reader_test_support.h"
#include "record_io/read/free_form_reader.h"

// Array allocations of at least this size fail, so that the growth of the record buffer can
// be refused. Nothing else in the tests allocates arrays that large.
static std::size_t g_refuse_arrays_from = std::numeric_limits<std::size_t>::max();

void* operator new[](std::size_t size) {
    if (size >= g_refuse_arrays_from) throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
// The forms that do not throw too, so that every array form meets its own release.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (size >= g_refuse_arrays_from) return nullptr;
    return std::malloc(size != 0 ? size : 1);
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using record_io::RecordTerminator;
using record_io::Text80;
using reader_test::failure_of;
using reader_test::run_reads;
using test_support::MemoryUnit;

// Every record read_text gives, trailing blanks dropped, up to "#N" for the failure that ends them.
std::vector<std::string> texts(MemoryUnit& unit, int limit = 10) {
    std::vector<std::string> out;
    for (int i = 0; i < limit; ++i) {
        Text80 text;
        const int failure = failure_of([&] { record_io::read_text(unit.io, text); });
        if (failure != 0) {
            out.push_back("#" + std::to_string(failure));
            break;
        }
        std::string record(text.data(), text.size());
        record.erase(record.find_last_not_of(' ') + 1);
        out.push_back(record);
    }
    return out;
}

std::vector<std::string> texts(std::string input, RecordTerminator terminator = RecordTerminator::CrLf) {
    MemoryUnit unit(std::move(input));
    unit.io.terminator = terminator;
    return texts(unit);
}

using Records = std::vector<std::string>;

TEST(ReaderRecords, CutAtLfWithOneTrailingCrRemovedForText) {
    for (RecordTerminator t : {RecordTerminator::CrLf, RecordTerminator::Lf}) {
        EXPECT_EQ(texts("a\r\nb\nc", t), (Records{"a", "b", "c", "#24"}));
        EXPECT_EQ(texts("a\r\r\n", t), (Records{"a\r", "#24"}));
        EXPECT_EQ(texts("a\rb\r\n\r\n", t), (Records{"a\rb", "", "#24"}));
        EXPECT_EQ(texts("x\n\n\ny\r", t), (Records{"x", "", "", "y", "#24"}));
    }
}

TEST(ReaderRecords, CutAtCrWithNothingRemoved) {
    EXPECT_EQ(texts("a\rb\r\nc", RecordTerminator::Cr), (Records{"a", "b", "\nc", "#24"}));
    EXPECT_EQ(texts("a\nb\r\r", RecordTerminator::Cr), (Records{"a\nb", "", "#24"}));
    MemoryUnit unit("3 4\r\n5\r6 7\r");
    unit.io.terminator = RecordTerminator::Cr;
    // The LF behind a CR starts the next record and counts as a blank there.
    EXPECT_EQ(run_reads(unit, {"ii", "ii", "i"}), "3 4 | 5 6 | #24 _");
}

TEST(ReaderRecords, ValueReadsDropEveryTrailingCr) {
    for (const char* input : {"3 4\r\n", "3 4\n", "3 4\r\r\r\n", "3 4", "3 4\r"}) {
        EXPECT_EQ(run_reads(input, {"ii"}), "3 4") << input;
    }
    // A CR run at the end of a record is removed before the value is cut.
    EXPECT_EQ(run_reads("3 4\r\r\r\n5", {"ii", "i"}), "3 4 | 5");
}

TEST(ReaderRecords, LastRecordNeedsNoTerminator) {
    EXPECT_EQ(texts("a\nlast"), (Records{"a", "last", "#24"}));
    EXPECT_EQ(texts("a\n"), (Records{"a", "#24"}));
    EXPECT_EQ(texts("\n"), (Records{"", "#24"}));
    EXPECT_EQ(texts(""), (Records{"#24"}));
    EXPECT_EQ(run_reads("1 2\n3 4", {"ii", "ii"}), "1 2 | 3 4");
}

TEST(ReaderRecords, Byte26RecordEndsTheFile) {
    EXPECT_EQ(texts("a\n\x1a\nb\nc"), (Records{"a", "#24"}));
    EXPECT_EQ(texts("a\n\x1a\r\nb"), (Records{"a", "#24"}));
    EXPECT_EQ(texts("a\n\x1a"), (Records{"a", "#24"}));
    EXPECT_EQ(texts("\x1a\x1a\n\x1a" "b\nb\x1a\n \x1a"), (Records{"\x1a\x1a", "\x1a" "b", "b\x1a", " \x1a", "#24"}));
    EXPECT_EQ(texts("a\r\x1a\rb", RecordTerminator::Cr), (Records{"a", "#24"}));
    // The mark is looked for after the CR removal: all CRs for values, one for text.
    EXPECT_EQ(run_reads("1\n\x1a\r\r\n2", {"i", "i"}), "1 | #24 _");
    EXPECT_EQ(texts("1\n\x1a\r\r\n2"), (Records{"1", "\x1a\r", "2", "#24"}));
    // Records behind the mark are never read, however often the reads try.
    MemoryUnit unit("1\n\x1a\n2\n");
    EXPECT_EQ(run_reads(unit, {"i", "i"}), "1 | #24 _");
    EXPECT_EQ(run_reads(unit, {"i"}), "#24 _");
}

TEST(ReaderRecords, ReadTextTakes80BytesAsTheyAre) {
    MemoryUnit unit(std::string("0123456789\n") + std::string(100, 'x') + "\n\n a,b/c\td \n7 8");
    Text80 text;
    record_io::read_text(unit.io, text);
    EXPECT_EQ(std::string(text.data(), 80), "0123456789" + std::string(70, ' '));
    record_io::read_text(unit.io, text);
    EXPECT_EQ(std::string(text.data(), 80), std::string(80, 'x'));
    record_io::read_text(unit.io, text);
    EXPECT_EQ(std::string(text.data(), 80), std::string(80, ' '));
    record_io::read_text(unit.io, text);
    EXPECT_EQ(std::string(text.data(), 80), " a,b/c\td " + std::string(71, ' '));
    EXPECT_EQ(run_reads(unit, {"ii"}), "7 8");
}

TEST(ReaderRecords, RecordsLongerThanTheBufferGrowIt) {
    const std::size_t initial = record_io::InputRecords::kInitialCapacity;
    const std::string long_text = "head" + std::string(3 * initial, 'y');
    const std::string long_values = std::string(2 * initial, ' ') + "7," + std::string(initial, '\t') + "8";
    // A value token longer than the first buffer: 1 followed by many zeros, scaled back.
    const std::string long_token = "1" + std::string(initial + 10, '0') + "E-" + std::to_string(initial + 10);
    MemoryUnit unit(long_text + "\r\n" + long_values + "\r\n" + long_token + "\n1 2\n");
    const auto records = texts(unit, 1);
    EXPECT_EQ(records, (Records{"head" + std::string(76, 'y')}));
    EXPECT_EQ(run_reads(unit, {"ii", "r", "ii"}), "7 8 | 1 | 1 2");
    EXPECT_GE(unit.io.input.capacity(), long_text.size());
    EXPECT_EQ(unit.io.input.capacity() % initial, 0u);
}

TEST(ReaderRecords, RecordsSplitAcrossBlockReadsReadTheSame) {
    const std::string input =
        "2 1\r\n header line \r\n 1 1 1.0 2.5 0.0 -1.0 0.5\r\n105 2 1.0e3,0.0 1.5\r\n 2.5 -3.25\r\n"
        "2*7 /\r\n" + std::string(300, 'z') + "\r\n\r\n  \r\n1 105 1 0.5 0.5 1.0 -1.0";
    const std::vector<std::string_view> reads = {"ii", "iirrrrr", "iirrrrr", "iii", "iiirrrr"};
    const std::string expected =
        "2 1 | 1 1 1 2.5 0 -1 0.5 | 105 2 1000 0 1.5 2.5 -3.25 | 7 7 _ | 1 105 1 0.5 0.5 1 -1";
    for (std::size_t limit : {1, 2, 3, 5, 7, 64, 0}) {
        MemoryUnit unit(input);
        unit.channel.limit_reads(limit);
        std::string got = run_reads(unit, {reads[0]});
        const auto header = texts(unit, 1);
        got += " | " + run_reads(unit, {reads[1], reads[2], reads[3]});
        const auto filler = texts(unit, 1);
        got += " | " + run_reads(unit, {reads[4]});
        EXPECT_EQ(got, expected) << "limit " << limit;
        EXPECT_EQ(header, (Records{" header line"})) << "limit " << limit;
        EXPECT_EQ(filler, (Records{std::string(80, 'z')})) << "limit " << limit;
    }
}

TEST(ReaderRecords, ReadRequestsStayWithinTheUnitsLimit) {
    std::string input;
    for (int i = 0; i < 20000; ++i) input += std::to_string(i) + " 1 0.5 0.25 1.0 2.0 3.0\r\n";
    for (std::size_t limit : {std::size_t{131072}, std::size_t{4096}, std::size_t{512}}) {
        MemoryUnit unit(input);
        unit.io.max_read_request = limit;
        std::int32_t n = 0;
        const record_io::InputItem item = record_io::InputItem::of(n);
        for (int i = 0; i < 20000; ++i) {
            record_io::read_values(unit.io, {&item, 1});
            ASSERT_EQ(n, i);
        }
        const auto& requests = unit.channel.read_requests();
        std::size_t largest = 0;
        for (std::size_t r : requests) largest = std::max(largest, r);
        EXPECT_EQ(largest, limit);
        // Blocks, not records: the requests are few and mostly full.
        EXPECT_LE(requests.size(), input.size() / limit + 2 * (input.size() / record_io::InputRecords::kInitialCapacity) + 3);
    }
}

TEST(ReaderRecords, RefusedReadFailsWith39AndKeepsServedItems) {
    MemoryUnit refused("1 2\n");
    refused.channel.refuse_reads(5);
    EXPECT_EQ(run_reads(refused, {"ii"}), "#39 _ _");
    Text80 text;
    try {
        record_io::read_text(refused.io, text);
        ADD_FAILURE() << "read_text returned";
    } catch (const test_support::ReportedFailure& f) {
        EXPECT_EQ(f.number, 39);
        EXPECT_EQ(f.code, 5u);
    }

    // Records already in the buffer are still served; the next block read fails.
    MemoryUnit later("1\n2\n3\n4");
    later.channel.limit_reads(6);
    EXPECT_EQ(run_reads(later, {"i"}), "1");
    later.channel.refuse_reads(13);
    EXPECT_EQ(run_reads(later, {"i", "ii"}), "2 | #39 3 _");
}

TEST(ReaderRecords, BufferThatCannotGrowFailsWith98) {
    const std::size_t initial = record_io::InputRecords::kInitialCapacity;
    MemoryUnit unit("1 2\n" + std::string(3 * initial, 'q') + "\n");
    EXPECT_EQ(run_reads(unit, {"ii"}), "1 2");
    g_refuse_arrays_from = 4 * initial;
    Text80 text;
    const int failure = failure_of([&] { record_io::read_text(unit.io, text); });
    g_refuse_arrays_from = std::numeric_limits<std::size_t>::max();
    EXPECT_EQ(failure, 98);
}

TEST(ReaderRecords, EveryReadHoldsTheUnitLock) {
    // A channel that checks, at every request, that no other thread can take the unit's lock.
    struct LockCheckingChannel : record_io::ByteSource, record_io::FailureRoute {
        test_support::MemoryChannel bytes;
        record_io::UnitIo* unit = nullptr;
        bool held_every_time = true;
        explicit LockCheckingChannel(std::string input) : bytes(std::move(input)) {}
        record_io::ReadResult read(std::span<char> into) override {
            bool other_thread_got_it = false;
            std::thread([&] {
                if (unit->lock.try_lock()) {
                    other_thread_got_it = true;
                    unit->lock.unlock();
                }
            }).join();
            if (other_thread_got_it) held_every_time = false;
            return bytes.read(into);
        }
        [[noreturn]] void fail(int number, record_io::ErrorCode code) override { bytes.fail(number, code); }
    };
    LockCheckingChannel channel("1\nheader\n");
    channel.bytes.limit_reads(1);
    record_io::UnitIo io;
    io.number = 1;
    io.attach(&channel, nullptr, &channel);
    channel.unit = &io;
    std::int32_t n = 0;
    const record_io::InputItem item = record_io::InputItem::of(n);
    record_io::read_values(io, {&item, 1});
    Text80 text;
    record_io::read_text(io, text);
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(channel.held_every_time);
}

}  // namespace
