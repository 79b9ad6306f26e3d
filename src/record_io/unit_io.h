// The per-unit state of the reader and the writer. The run environment's unit owns one and
// fills in the connection's properties; the reader and the writer keep their buffers here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <mutex>

#include "record_io/channel.h"
#include "record_io/input_records.h"
#include "record_io/output_record.h"
#include "record_io/record_terminator.h"

namespace record_io {

// The largest single read or write handed to the platform when the settings give no block size.
inline constexpr std::size_t kLargestTransfer = 131072;

struct UnitIo {
    int number = 0;
    ByteSource* source = nullptr;   // the reader's bytes
    ByteSink* sink = nullptr;       // the writer's bytes
    FailureRoute* failure = nullptr;
    RecordTerminator terminator = RecordTerminator::CrLf;
    // Set at connection of a disk file: the first record written ends the file right behind itself.
    bool end_after_next_record = false;
    // Set when the file could only be opened for reading: every write fails with 47.
    bool read_only = false;
    // The largest single read request handed to the source.
    std::size_t max_read_request = kLargestTransfer;
    // A fixed record length (FORT_FMT_RECL); 0: records have no maximum length.
    std::size_t fixed_record_length = 0;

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

    void attach(ByteSource* bytes_in, ByteSink* bytes_out, FailureRoute* on_failure) {
        source = bytes_in;
        sink = bytes_out;
        failure = on_failure;
    }
};

// Reports failure `number` of an operation on `unit` (with the platform's `code`, 0: none)
// through the unit's failure route, which ends the run.
[[noreturn]] inline void fail_unit(UnitIo& unit, int number, ErrorCode code = 0) {
    unit.failure->fail(number, code);
    std::abort();  // not reached: the compiler cannot see through the virtual call that fail never returns
}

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
