// A unit lent to a reading thread: read there with the subnormal mode and the unit held, a
// read failure handed back to the reading instead of ending the process, and the unit's own
// channel back once the reading has stopped.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/float_control.h"
#include "record_io/read/free_form_reader.h"
#include "record_io/read/read_failure.h"
#include "runtime/lent_unit.h"
#include "runtime/units/connect_unit.h"
#include "runtime/units/unit_table.h"
#include "support/units_fixture.h"

namespace {

using units_test::TempDir;
using units_test::write_file;

// The terminator rule is a function of the unit number; this one ignores the number because the
// test file is the same for any unit.
record_io::RecordTerminator crlf(int) { return record_io::RecordTerminator::CrLf; }

// Reads two integers per line until `lines` lines are read, noting what the thread saw.
class TwoIntegers final : public runtime::UnitReading {
public:
    explicit TwoIntegers(runtime::Unit& unit, int lines) : unit_(unit), lines_(lines) {}

    // The test asks only for a count above zero, so the number of waits per line is left open.
    void before_read() override { ++reads_waited; }
    // Mode, thread and lock are noted before the first read_values, because a read past the end of
    // the file leaves this function early.
    void read(record_io::HeldUnit& held) override {
        flush_mode = platform::subnormal_flush_active();
        reading_thread = std::this_thread::get_id();
        std::thread([&] {
            // The unit's lock is recursive, so trying it on the reading thread would succeed even
            // while held. Only a third thread can find out, and the join makes its answer ready
            // before reading goes on.
            std::unique_lock other(unit_.io.lock, std::try_to_lock);
            unit_held = !other.owns_lock();
        }).join();
        for (int i = 0; i < lines_; ++i) {
            std::int32_t a = 0, b = 0;
            const record_io::InputItem items[] = {record_io::InputItem::of(a), record_io::InputItem::of(b)};
            record_io::read_values(held, items);
            sum += a + b;
        }
    }
    void failed(int number, record_io::ErrorCode) override { failure = number; }
    void abandoned() override { was_abandoned = true; }

    // These fields are filled in on the reading thread without a lock, so the tests look at them
    // only after give_back has returned.
    bool flush_mode = false;
    bool unit_held = false;
    std::thread::id reading_thread;
    int reads_waited = 0;
    std::int64_t sum = 0;
    int failure = 0;
    bool was_abandoned = false;

private:
    runtime::Unit& unit_;
    int lines_;
};

struct LentUnitTest : testing::Test {
    void SetUp() override {
        write_file(dir.file("in.txt"), "1 2\n3 4\n");
        const runtime::UnitSettings settings;
        const runtime::ConnectionRules rules{settings, false, &crlf};
        // A result of 0 means connected. A fatal failure here skips the test body, but TearDown
        // still runs, which is why it asks whether the unit is connected.
        ASSERT_EQ(runtime::establish_connection(unit, 1, dir.file("in.txt"), platform::Creation::OpenExisting, rules), 0);
    }
    void TearDown() override {
        if (unit.connected) runtime::close_unit(unit);
    }

    // Declared before the unit, so it is destroyed after it, and the directory outlasts whatever
    // the unit still holds.
    TempDir dir;
    runtime::Unit unit;
};

TEST_F(LentUnitTest, ReadsOnItsOwnThreadWithTheModeAndTheUnitHeld) {
    TwoIntegers reading(unit, 2);
    {
        runtime::LentUnit lent(unit, reading);
        // Lending replaces only the source, which puts the reading thread between the file and its
        // reader; the sink stays the unit's own channel.
        EXPECT_NE(unit.io.source, &unit.channel);
        EXPECT_EQ(unit.io.sink, &unit.channel) << "writes go where they went";
        lent.give_back();
        // Source and failure route must both point back to the unit's own objects, or a later read
        // would go through a reading that has ended.
        EXPECT_EQ(unit.io.source, &unit.channel);
        EXPECT_EQ(unit.io.failure, &unit.failure);
    }
    EXPECT_NE(reading.reading_thread, std::this_thread::get_id());
    EXPECT_TRUE(reading.flush_mode);
    EXPECT_TRUE(reading.unit_held);
    EXPECT_GT(reading.reads_waited, 0);
    // Both lines were read: 1 + 2 + 3 + 4 = 10.
    EXPECT_EQ(reading.sum, 10);
    EXPECT_EQ(reading.failure, 0);
    EXPECT_FALSE(reading.was_abandoned);
}

TEST_F(LentUnitTest, AReadFailureGoesBackToTheReadingAndFreesTheUnit) {
    TwoIntegers reading(unit, 3);  // the file has two lines
    runtime::LentUnit lent(unit, reading);
    // Returns although the third read failed, so a failed reading does not leave the lender
    // waiting.
    lent.give_back();
    EXPECT_EQ(reading.failure, record_io::kEndOfFileDuringRead);
    // The two complete lines were added before the failure; the third read added nothing.
    EXPECT_EQ(reading.sum, 10);
    EXPECT_EQ(unit.io.source, &unit.channel);
    // This thread can get the lock only if the reading thread let go of it after its failure.
    std::unique_lock free(unit.io.lock, std::try_to_lock);
    EXPECT_TRUE(free.owns_lock());
}

}  // namespace
