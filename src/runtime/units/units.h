// Units: numbered connections to files, held in one table indexed by unit number.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "record_io/unit_io.h"
#include "runtime/report/report.h"
#include "runtime/units/file_channel.h"

namespace runtime {

struct Unit;

// The failure route of a connected unit: the numbered report about the unit, with the
// platform's error code saved for it, which ends the run.
class UnitFailure final : public record_io::FailureRoute {
public:
    explicit UnitFailure(Unit& unit) : unit_(unit) {}
    [[noreturn]] void fail(int number, record_io::ErrorCode code) override;

private:
    Unit& unit_;
};

struct Unit {
    std::string file_name;          // the full path name shown in every report
    platform::File file;
    platform::FileIdentity identity;  // which file it is, to find a file connected twice
    // Set once `identity` is the connected file's, and kept after the unit is closed (its file
    // is still the run's); cleared before a new connection changes it. Read without the unit's
    // lock (by a report, also while a fault is handled).
    std::atomic<bool> identity_published{false};
    // The file the unit's name names when a connection begins, published from then on, also
    // when the connection fails before its file is open or after: a report made meanwhile, or
    // the failure's own, keeps off that file. Read like `identity`.
    platform::FileIdentity named_identity;
    std::atomic<bool> named_identity_published{false};
    bool disk_file = false;
    platform::ErrorCode saved_error = 0;  // kept for the report's platform-text line
    bool connected = false;
    // Set at the first write: from then on the unit may hold records that a closing must
    // not lose, so an ending thread waits for it (read without the unit's lock).
    std::atomic<bool> written{false};
    record_io::UnitIo io;           // io.lock is the unit's lock
    FileChannel channel{{file, written, io.terminator}};  // io.source and io.sink point here while the unit is connected
    UnitFailure failure{*this};     // and io.failure here

    // Points the unit's reads, writes and failures at its own file.
    void attach_own() { io.attach(&channel, &channel, &failure); }

    // The unit's number, kept with the reader's and writer's state.
    int number() const { return io.number; }

    // What a report about the unit shows of it.
    UnitRef reference() { return {number(), file_name, &saved_error}; }
};

// The way the program uses a unit. A file that is no disk file (a pipe, a device) is connected
// for that way alone; a disk file is always connected for reading and writing.
enum class UnitUse { ReadWrite, Read, Write };

// Connects `number` to the file `name` (form "FORMATTED"; status "OLD", or "UNKNOWN" which
// creates a missing file) and returns the connected unit. Every unit of this program is
// formatted and sequential, so `form` selects nothing.
//
// A failed connection does not return. Before the failure is reported the half-made unit is
// already discarded: its handle (if one was opened) is closed and it stays unconnected, so
// close_all_units passes it over. It is then handed to fail_run, and its number, file name and
// saved error code stay readable until the process ends; the report needs no further step to
// dispose of it. Failure 41 (no memory) is reported without a unit.
Unit& connect_unit(int number, std::string_view name, std::string_view form, std::string_view status,
                   UnitUse use = UnitUse::ReadWrite);

// Releases what is left of a unit whose connection failed (its file name and buffers); the
// report may call it once it has copied the file name. Does nothing to a connected unit.
void discard_unit(Unit& unit);

// Closes every connected unit in ascending unit number, once per run. Claims the end of the
// run first (a second thread that comes to end it waits there until the process is gone),
// then releases the exception context, so reports made from then on carry no listing. A unit
// that cannot be closed is failure 28, which ends the process at once. A closed unit is
// inert: writes and reads on it do nothing.
//
// With `wait_for_writes` 0 no lock is waited for: a unit that another thread holds is passed
// over. Otherwise the caller is a thread that ends the process once the units are closed
// (a console event): it waits up to that long in all for the units that another thread is
// writing, so their records reach the file, and keeps the closed units held, so a write
// begun on another thread after the closing waits for the end of the process. A unit still
// held when the time is up (a write blocked on a full pipe) is passed over.
void close_all_units(std::chrono::milliseconds wait_for_writes = {});

}  // namespace runtime
