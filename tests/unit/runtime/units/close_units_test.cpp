#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "record_io/write/field_specs.h"
#include "record_io/write/record_writer.h"
#include "runtime/units/connect_unit.h"
#include "runtime/units/unit_table.h"
#include "support/units_fixture.h"

namespace {

using platform::Creation;
using units_test::read_file;
using units_test::TempDir;
namespace fs = units_test::fs;

record_io::RecordTerminator crlf(int) { return record_io::RecordTerminator::CrLf; }

std::vector<std::pair<int, platform::ErrorCode>> g_close_failures;
void record_close_failure(int number, platform::ErrorCode code) { g_close_failures.emplace_back(number, code); }

class CloseUnits : public ::testing::Test {
protected:
    TempDir dir;
    runtime::UnitTable table;
    runtime::UnitSettings settings;

    void SetUp() override { g_close_failures.clear(); }

    runtime::Unit& connect(int number, const std::string& path, bool buffered = false) {
        runtime::Unit* unit = table.find_or_create(number);
        EXPECT_NE(unit, nullptr);
        table.note_use();
        const runtime::ConnectionRules rules{settings, buffered, &crlf};
        EXPECT_EQ(runtime::establish_connection(*unit, number, path, Creation::OpenAlways, rules), 0) << path;
        return *unit;
    }

    static void expect_released(const runtime::Unit& unit) {
        EXPECT_FALSE(unit.connected);
        EXPECT_FALSE(unit.file.valid());
        EXPECT_TRUE(unit.file_name.empty());
        EXPECT_FALSE(unit.channel.buffered());
        expect_inert(unit);
    }

    // A closed unit's channel takes writes and gives reads without touching any file, so a
    // thread that still writes when another thread has ended the run does no harm.
    static void expect_inert(const runtime::Unit& unit) {
        ASSERT_NE(unit.io.sink, nullptr);
        ASSERT_NE(unit.io.source, nullptr);
        EXPECT_NE(unit.io.sink, &unit.channel);
        EXPECT_NE(unit.io.source, &unit.channel);
        EXPECT_NE(unit.io.failure, &unit.failure);
        EXPECT_EQ(unit.io.sink->write(std::string_view("late\r\n")), 0u);
        EXPECT_EQ(unit.io.sink->flush(), 0u);
        EXPECT_EQ(unit.io.sink->set_end(), 0u);
        char into[8];
        const record_io::ReadResult read = unit.io.source->read(into);
        EXPECT_EQ(read.bytes, 0u);
        EXPECT_EQ(read.error, 0u);
    }
};

TEST_F(CloseUnits, ClosingHandsOverCollectedRecordsAndReleasesTheUnit) {
    runtime::Unit& unit = connect(2, dir.file("MESH"), true);
    const std::string records = "ELEME\r\nA  01\r\n";
    EXPECT_EQ(unit.channel.write(records), 0u);
    EXPECT_EQ(read_file(dir.file("MESH")), "") << "still collected";
    EXPECT_EQ(runtime::close_unit(unit), 0u);
    EXPECT_EQ(read_file(dir.file("MESH")), records);
    expect_released(unit);
    EXPECT_EQ(table.find_or_create(2), &unit) << "the entry stays for its lock";
}

TEST_F(CloseUnits, RecordsWrittenAfterAnotherThreadClosedTheUnitGoNowhere) {
    // A console event closes MESH between two records of the conversion, which goes on.
    runtime::Unit& mesh = connect(2, dir.file("MESH"));
    static constexpr record_io::FieldSpec layout[] = {record_io::fields::character(5)};
    const record_io::OutputItem eleme[] = {std::string_view("ELEME")};
    record_io::write_records(mesh.io, layout, eleme);
    std::thread([&] { table.close_all(&record_close_failure); }).join();
    const record_io::OutputItem conne[] = {std::string_view("CONNE")};
    record_io::write_records(mesh.io, layout, conne);
    record_io::end_file(mesh.io);
    EXPECT_EQ(read_file(dir.file("MESH")), "ELEME\r\n");
    EXPECT_TRUE(g_close_failures.empty());
}

TEST_F(CloseUnits, AfterAFaultCollectedRecordsAreWrittenAndNothingIsFreed) {
    runtime::Unit& mesh = connect(2, dir.file("MESH"), true);
    runtime::Unit& other = connect(3, dir.file("other"), true);
    EXPECT_EQ(mesh.channel.write(std::string_view("ELEME\r\n")), 0u);
    EXPECT_EQ(other.channel.write(std::string_view("CONNE\r\n")), 0u);
    // The faulting thread holds a unit's lock: it is closed all the same (the lock is recursive).
    std::lock_guard held(mesh.io.lock);
    table.close_listed_without_waiting(&record_close_failure);
    EXPECT_EQ(read_file(dir.file("MESH")), "ELEME\r\n");
    EXPECT_EQ(read_file(dir.file("other")), "CONNE\r\n");
    EXPECT_TRUE(g_close_failures.empty());
    for (runtime::Unit* unit : {&mesh, &other}) {
        EXPECT_FALSE(unit->connected);
        EXPECT_FALSE(unit->file.valid());
        // Name and buffer stay: freeing them could meet a heap the fault damaged.
        EXPECT_FALSE(unit->file_name.empty());
        EXPECT_TRUE(unit->channel.buffered());
        expect_inert(*unit);
    }
    // Once per use, like the ordinary closing.
    EXPECT_EQ(mesh.channel.write(std::string_view("again\r\n")), 0u);
    table.close_listed_without_waiting(&record_close_failure);
    EXPECT_EQ(read_file(dir.file("MESH")), "ELEME\r\n");
}

TEST_F(CloseUnits, AfterAFaultFailedClosesAreReportedInAscendingNumber) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full is not available here";
    for (const int number : {9, 2, 5}) {
        runtime::Unit& unit = connect(number, "/dev/full", true);
        EXPECT_EQ(unit.channel.write(std::string_view("CONNE\r\n")), 0u);
    }
    table.close_listed_without_waiting(&record_close_failure);
    const platform::ErrorCode no_space = ENOSPC;
    const std::vector<std::pair<int, platform::ErrorCode>> expected = {{2, no_space}, {5, no_space}, {9, no_space}};
    EXPECT_EQ(g_close_failures, expected);
}

TEST_F(CloseUnits, UnitsAreClosedInAscendingNumberOncePerUse) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full is not available here";
    // Every close fails on a full device with a record still collected, so the failures show the order.
    for (const int number : {9, 2, 5}) {
        runtime::Unit& unit = connect(number, "/dev/full", true);
        EXPECT_EQ(unit.channel.write(std::string_view("CONNE\r\n")), 0u);
    }
    table.close_all(&record_close_failure);
    const platform::ErrorCode no_space = ENOSPC;
    const std::vector<std::pair<int, platform::ErrorCode>> expected = {{2, no_space}, {5, no_space}, {9, no_space}};
    EXPECT_EQ(g_close_failures, expected);
    for (const int number : {2, 5, 9}) {
        expect_released(*table.find_or_create(number));
        EXPECT_EQ(table.find_or_create(number)->saved_error, no_space);
    }

    g_close_failures.clear();
    runtime::Unit& late = connect(7, "/dev/full", true);
    EXPECT_EQ(late.channel.write(std::string_view("late\r\n")), 0u);
    // A second entry right after the first one (a report made while closing) finds nothing to do.
    table.note_use();
    table.close_all(&record_close_failure);
    EXPECT_EQ(g_close_failures.size(), 1u);
    table.close_all(&record_close_failure);
    EXPECT_EQ(g_close_failures.size(), 1u);
}

TEST_F(CloseUnits, NothingIsClosedWhenNoUnitWasUsedSinceTheLastTime) {
    runtime::Unit& unit = connect(1, dir.file("a"));
    table.close_all(&record_close_failure);
    expect_released(unit);

    runtime::Unit* again = table.find_or_create(1);
    const runtime::ConnectionRules rules{settings, false, &crlf};
    ASSERT_EQ(runtime::establish_connection(*again, 1, dir.file("a"), Creation::OpenAlways, rules), 0);
    table.close_all(&record_close_failure);
    EXPECT_TRUE(again->connected) << "connected without noting the use";
    table.note_use();
    table.close_all(&record_close_failure);
    expect_released(*again);
    EXPECT_TRUE(g_close_failures.empty());
}

TEST_F(CloseUnits, AUnitHeldByAnotherThreadIsPassedOver) {
    runtime::Unit& held = connect(1, dir.file("held"), true);
    runtime::Unit& free = connect(2, dir.file("free"), true);
    EXPECT_EQ(held.channel.write(std::string_view("held\r\n")), 0u);
    EXPECT_EQ(free.channel.write(std::string_view("free\r\n")), 0u);

    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&] {
        std::lock_guard guard(held.io.lock);
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    table.close_all(&record_close_failure);  // must not wait for the holder
    EXPECT_TRUE(held.connected);
    EXPECT_EQ(read_file(dir.file("held")), "");
    expect_released(free);
    EXPECT_EQ(read_file(dir.file("free")), "free\r\n");
    release.set_value();
    holder.join();
    EXPECT_EQ(runtime::close_unit(held), 0u);
    EXPECT_EQ(read_file(dir.file("held")), "held\r\n");
}

// A closing that may wait (an ending thread's) waits for a unit that another thread is
// writing, and only for that long; a unit never written is passed over at once.
TEST_F(CloseUnits, AnEndingThreadWaitsABoundedTimeForAUnitBeingWritten) {
    using namespace std::chrono_literals;
    // The bounds are far apart, so that a loaded machine cannot blur them: the holder lets go
    // after `held`, or at the latest a minute after the closing has begun; told once the
    // closing has returned, it lets go at once.
    struct Case {
        const char* name;
        bool written;
        std::chrono::milliseconds held;  // 0: until the closing has returned
        std::chrono::milliseconds wait;  // the closing's wait for writes
        bool closed;
    };
    const Case cases[] = {
        {"written, let go within the wait", true, 200ms, 30000ms, true},
        {"written, held past the wait", true, 0ms, 500ms, false},
        {"never written", false, 0ms, 30000ms, false},
    };
    for (const Case& c : cases) {
        runtime::UnitTable local;
        runtime::Unit* unit = local.find_or_create(2);
        local.note_use();
        const runtime::ConnectionRules rules{settings, true, &crlf};
        const std::string path = dir.file(std::string("wait-") + (c.closed ? "1" : "0") + (c.written ? "1" : "0"));
        ASSERT_EQ(runtime::establish_connection(*unit, 2, path, Creation::OpenAlways, rules), 0);
        if (c.written) {
            EXPECT_EQ(unit->channel.write(std::string_view("ELEME\r\n")), 0u);
        }

        std::promise<void> locked;
        std::promise<void> closing_returned;
        std::atomic<bool> let_go{false};
        std::thread holder([&] {
            std::lock_guard guard(unit->io.lock);
            locked.set_value();
            closing_returned.get_future().wait_for(c.held.count() > 0 ? c.held : std::chrono::milliseconds(60000));
            let_go = true;
        });
        locked.get_future().wait();
        const auto start = std::chrono::steady_clock::now();
        local.close_all(&record_close_failure, c.wait);
        const auto took = std::chrono::steady_clock::now() - start;
        const bool returned_while_held = !let_go.load();
        closing_returned.set_value();
        EXPECT_EQ(unit->connected, !c.closed) << c.name;
        if (c.closed) {
            EXPECT_EQ(read_file(path), "ELEME\r\n") << c.name;
            bool other_thread_took_it = true;
            std::thread([&] {
                other_thread_took_it = unit->io.lock.try_lock();
                if (other_thread_took_it) unit->io.lock.unlock();
            }).join();
            EXPECT_FALSE(other_thread_took_it) << c.name << ": kept held until the process ends";
        } else {
            EXPECT_TRUE(returned_while_held) << c.name << ": waited for the holder";
            if (c.written) {
                EXPECT_GE(took, c.wait) << c.name << ": did not wait for the write";
            } else {
                EXPECT_LT(took, c.wait) << c.name << ": waited for a unit never written";
            }
        }
        holder.join();
        // Passed over or not, the unit is not written again before the process ends: a write
        // waits while the mark stays (here until the test lifts it).
        EXPECT_TRUE(unit->io.close_waiting.load()) << c.name;
        std::atomic<bool> wrote{false};
        std::thread writer([&] {
            const auto hold = record_io::hold_for_write(unit->io);
            wrote = true;
        });
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(wrote.load()) << c.name;
        unit->io.close_waiting = false;
        if (c.closed) unit->io.lock.unlock();  // the closing's hold
        writer.join();
        EXPECT_TRUE(wrote.load()) << c.name;
        if (!c.closed) {
            EXPECT_EQ(runtime::close_unit(*unit), 0u);
        }
    }
}

TEST_F(CloseUnits, TheThreadThatHoldsAUnitCanStillCloseIt) {
    // A failure reported in the middle of a write closes the units on the same thread.
    runtime::Unit& unit = connect(2, dir.file("MESH"), true);
    EXPECT_EQ(unit.channel.write(std::string_view("ELEME\r\n")), 0u);
    std::lock_guard guard(unit.io.lock);
    table.close_all(&record_close_failure);
    expect_released(unit);
    EXPECT_EQ(read_file(dir.file("MESH")), "ELEME\r\n");
}

TEST_F(CloseUnits, AFailedConnectionIsNeverClosedAndCanBeDiscarded) {
    runtime::Unit* unit = table.find_or_create(1);
    table.note_use();
    settings = runtime::UnitSettings::parse(std::nullopt, "128", std::nullopt);
    const runtime::ConnectionRules rules{settings, false, &crlf};
    fs::path export_file = dir.file("mesh_export.txt");
    units_test::write_file(export_file.string(), "1 1\n");
    ASSERT_EQ(runtime::establish_connection(*unit, 1, export_file.string(), Creation::OpenExisting, rules), 107);
    EXPECT_EQ(unit->file_name, export_file.string()) << "kept for the report";
    table.close_all(&record_close_failure);
    EXPECT_TRUE(g_close_failures.empty());
    EXPECT_EQ(unit->file_name, export_file.string()) << "not visited by the closing";
    runtime::discard_unit(*unit);
    expect_released(*unit);

    // Discarding a connected unit changes nothing.
    settings = runtime::UnitSettings();
    runtime::Unit& connected = connect(2, dir.file("MESH"));
    runtime::discard_unit(connected);
    EXPECT_TRUE(connected.connected);
    EXPECT_EQ(runtime::close_unit(connected), 0u);
}

}  // namespace
