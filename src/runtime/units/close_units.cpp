#include <chrono>
#include <mutex>
#include <span>
#include <thread>

#include "platform/process.h"
#include "record_io/failure_numbers.h"
#include "runtime/end/run_end.h"
#include "runtime/report/exception_context.h"
#include "runtime/report/report.h"
#include "runtime/units/unit_table.h"

namespace runtime {
namespace {

// A closed unit. A thread that still writes or reads on it once another thread has closed it
// (a console event, a fault) is in a run that the other thread ends: writes take nothing, a
// read finds the end, and a failure waits for the process to end.
class ClosedFile final : public record_io::ByteSink, public record_io::ByteSource {
public:
    record_io::ReadResult read(std::span<char>) override { return {}; }
    record_io::ErrorCode write(std::span<const char>) override { return 0; }
    record_io::ErrorCode flush() override { return 0; }
    record_io::ErrorCode set_end() override { return 0; }
};

class EndingElsewhere final : public record_io::FailureRoute {
public:
    [[noreturn]] void fail(int, record_io::ErrorCode) override { platform::wait_for_process_end(); }
};

ClosedFile g_closed_file;
EndingElsewhere g_ending_elsewhere;

void attach_closed(Unit& unit) { unit.io.attach(&g_closed_file, &g_closed_file, &g_ending_elsewhere); }

// The unit's name, buffers and file go; the entry and its lock stay for the table.
// The identity stays published: a report made after the closing (a failed close) still must
// not write into the run's own files.
void release_unit(Unit& unit) {
    unit.connected = false;
    unit.written.store(false, std::memory_order_relaxed);
    unit.file = {};
    unit.disk_file = false;
    unit.file_name = std::string();
    unit.channel.release();
    attach_closed(unit);
    unit.io.input = record_io::InputRecords();
    unit.io.output = record_io::OutputRecord();
}

// The file name is already released when a close fails, so the report names no file.
[[noreturn]] void report_close_failure(int number, platform::ErrorCode) {
    fail_run(failure::kCloseError, {std::int64_t(number), std::string_view("\"Unknown\"")});
}

}  // namespace

platform::ErrorCode close_unit(Unit& unit) {
    const platform::ErrorCode written = unit.channel.flush();
    unit.channel.give_back_reserved();
    const platform::ErrorCode closed = platform::close_file(unit.file);
    release_unit(unit);
    const platform::ErrorCode error = written != 0 ? written : closed;
    if (error != 0) unit.saved_error = error;
    return error;
}

void discard_unit(Unit& unit) {
    std::lock_guard guard(unit.io.lock);
    if (unit.connected) return;
    if (unit.file.valid()) platform::close_file(unit.file);
    release_unit(unit);
}

void close_unit_or_fail(Unit& unit) {
    if (const platform::ErrorCode error = close_unit(unit)) report_close_failure(unit.number(), error);
}

std::unique_lock<std::recursive_mutex> UnitTable::take_for_closing(
    Unit& unit, std::chrono::milliseconds wait_for_writes, std::optional<std::chrono::steady_clock::time_point>& deadline) {
    std::unique_lock unit_lock(unit.io.lock, std::try_to_lock);
    if (unit_lock.owns_lock() || wait_for_writes.count() <= 0) return unit_lock;
    // From here on a write that begins on another thread waits for this one, so the lock
    // comes free as soon as the write in progress has ended, and a unit passed over is not
    // written again before the process ends.
    unit.io.close_waiting.store(true);
    // Only a unit with records to lose is worth the wait; a reading thread that holds its
    // unit for the whole reading is passed over at once.
    if (!unit.written.load(std::memory_order_acquire)) return unit_lock;
    if (!deadline) deadline = std::chrono::steady_clock::now() + wait_for_writes;
    while (!unit_lock.try_lock() && std::chrono::steady_clock::now() < *deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return unit_lock;
}

void UnitTable::close_all(CloseFailure on_failure, std::chrono::milliseconds wait_for_writes) {
    // Cleared at once, so that an entry from the report of a failed close finds nothing to do.
    if (!used_.exchange(false)) return;
    const bool ends_process = wait_for_writes.count() > 0;
    if (ends_process) ending_.store(true);
    std::lock_guard guard(lock_);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    for (auto& [number, unit] : entries_) {
        // A unit that another thread holds past the wait stays open; the process ends with it open.
        std::unique_lock unit_lock = take_for_closing(*unit, wait_for_writes, deadline);
        if (!unit_lock.owns_lock()) continue;
        // The process ends from this thread: a connection or a write begun on another thread
        // after this point waits for that end.
        if (ends_process) unit_lock.release();
        if (!unit->connected) continue;
        if (const platform::ErrorCode error = close_unit(*unit)) on_failure(number, error);
    }
}

void close_all_units(std::chrono::milliseconds wait_for_writes) {
    claim_run_end();
    release_exception_context();
    unit_table().close_all(&report_close_failure, wait_for_writes);
}

void UnitTable::close_listed_without_waiting(CloseFailure on_failure) {
    if (!used_.exchange(false)) return;
    // The listed units in ascending number, sorted on the stack.
    Unit* units[kListedUnits];
    std::size_t count = 0;
    for (std::atomic<Unit*>& slot : listed_) {
        Unit* unit = slot.load();
        if (unit == nullptr) continue;
        std::size_t at = count++;
        for (; at > 0 && units[at - 1]->number() > unit->number(); --at) units[at] = units[at - 1];
        units[at] = unit;
    }
    for (Unit* const unit : std::span(units, count)) {
        std::unique_lock unit_lock(unit->io.lock, std::try_to_lock);
        if (!unit_lock.owns_lock() || !unit->connected) continue;
        // Plain writes of what was collected and the handle's close; nothing is freed (the
        // heap may be what faulted).
        const platform::ErrorCode written = unit->channel.flush();
        unit->channel.give_back_reserved();
        const platform::ErrorCode closed = platform::close_file(unit->file);
        unit->connected = false;
        unit->file = {};
        attach_closed(*unit);
        if (const platform::ErrorCode error = written != 0 ? written : closed) on_failure(unit->number(), error);
    }
}

}  // namespace runtime
