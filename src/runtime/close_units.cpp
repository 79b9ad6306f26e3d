#include <chrono>
#include <mutex>
#include <thread>

#include "runtime/exception_context.h"
#include "runtime/report.h"
#include "runtime/unit_table.h"

namespace runtime {
namespace {

// The unit's name, buffers and channel go; the entry and its lock stay for the table.
void release_unit(Unit& unit) {
    unit.connected = false;
    unit.written.store(false, std::memory_order_relaxed);
    unit.file = {};
    unit.disk_file = false;
    unit.file_name = std::string();
    unit.channel.release();
    unit.io.channel = nullptr;
    unit.io.input = record_io::InputRecords();
    unit.io.output = record_io::OutputRecord();
}

// The file name is already released when a close fails, so the report names no file.
[[noreturn]] void report_close_failure(int number, platform::ErrorCode) {
    fail_run(28, nullptr, {std::int64_t(number), std::string_view("\"Unknown\"")});
}

}  // namespace

platform::ErrorCode close_unit(Unit& unit) {
    const platform::ErrorCode written = unit.channel.flush();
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
    if (const platform::ErrorCode error = close_unit(unit)) report_close_failure(unit.number, error);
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

UnitTable::Outcome UnitTable::close_all(CloseFailure on_failure, std::chrono::milliseconds wait_for_writes) {
    // Cleared at once, so that an entry from the report of a failed close finds nothing to do.
    if (!used_.exchange(false)) {
        const std::thread::id closer = closer_.load();
        return closer == std::thread::id() || closer == std::this_thread::get_id() ? Outcome::NothingToClose
                                                                                    : Outcome::ClosedElsewhere;
    }
    closer_.store(std::this_thread::get_id());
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
    return Outcome::Closed;
}

void close_all_units(std::chrono::milliseconds wait_for_writes) {
    release_exception_context();
    if (unit_table().close_all(&report_close_failure, wait_for_writes) != UnitTable::Outcome::ClosedElsewhere) return;
    // The thread that closes the units ends the process once they are closed (after at most
    // its own wait for writes and its last writes); this one does not race it to the end.
    std::this_thread::sleep_for(kEndElsewhereWait);
}

}  // namespace runtime
