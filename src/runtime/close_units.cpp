#include <mutex>

#include "runtime/exception_context.h"
#include "runtime/report.h"
#include "runtime/unit_table.h"

namespace runtime {
namespace {

// The unit's name, buffers and channel go; the entry and its lock stay for the table.
void release_unit(Unit& unit) {
    unit.connected = false;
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

void UnitTable::close_all(CloseFailure on_failure) {
    // Cleared at once, so that an entry from the report of a failed close finds nothing to do.
    if (!used_.exchange(false)) return;
    std::lock_guard guard(lock_);
    for (auto& [number, unit] : entries_) {
        // A unit that another thread is using stays open; the process ends with it open.
        std::unique_lock unit_lock(unit->io.lock, std::try_to_lock);
        if (!unit_lock.owns_lock() || !unit->connected) continue;
        if (const platform::ErrorCode error = close_unit(*unit)) on_failure(number, error);
    }
}

void close_all_units() {
    release_exception_context();
    unit_table().close_all(&report_close_failure);
}

}  // namespace runtime
