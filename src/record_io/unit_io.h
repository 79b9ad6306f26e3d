// The per-unit state of the reader and the writer. The run environment's unit owns one and
// fills in the connection's properties (unit_connection.h); the reader and the writer keep
// their buffers here.
#pragma once

#include <atomic>
#include <mutex>

#include "record_io/input_records.h"
#include "record_io/output_record.h"
#include "record_io/unit_connection.h"

namespace record_io {

struct UnitIo : UnitConnection {
    InputRecords input;   // the reader's record buffer and position
    OutputRecord output;  // the writer's record area

    // Held by every read, write and end-of-file operation from its start to its end. Recursive,
    // so that a failure reported while the operation holds it can still close this unit on the
    // same thread; another thread's try_lock fails and passes the unit over.
    std::recursive_mutex lock;

    // Set by a thread that ends the run when it cannot take this unit's lock at once: it
    // waits for the lock or passes the unit over, and then ends the process. A write that
    // begins from then on waits for that end instead of taking the lock, so the closing is
    // not kept behind one record after another, and nothing is written after it.
    std::atomic<bool> close_waiting{false};
};

// Waits while the mark is set (in the run, until the process ends).
void wait_while_closing(UnitIo& unit);

// Takes the unit's lock for a write, unless a thread that ends the run has marked the unit:
// then the write waits for the end of the process. (A unit that such a thread closed stays
// held by it until then, so a write waits for the end of the process at the lock.)
inline std::unique_lock<std::recursive_mutex> hold_for_write(UnitIo& unit) {
    if (unit.close_waiting.load(std::memory_order_acquire)) [[unlikely]] wait_while_closing(unit);
    return std::unique_lock(unit.lock);
}

// The unit's lock held over a run of reads or writes (the lines of a chunk), so that each
// one does not take it again; taken as for a write (hold_for_write).
class HeldUnit {
public:
    explicit HeldUnit(UnitIo& unit) : io(unit), hold_(hold_for_write(unit)) {}
    HeldUnit(const HeldUnit&) = delete;
    HeldUnit& operator=(const HeldUnit&) = delete;

    UnitIo& io;

private:
    std::unique_lock<std::recursive_mutex> hold_;
};

}  // namespace record_io
