// The per-unit state of the reader and the writer. The run environment's unit owns one and
// fills in the connection's properties; the reader and the writer keep their buffers here.
#pragma once

#include <cstddef>
#include <mutex>

#include "record_io/channel.h"
#include "record_io/input_records.h"
#include "record_io/output_record.h"
#include "record_io/record_terminator.h"

namespace record_io {

struct UnitIo {
    int number = 0;
    Channel* channel = nullptr;
    RecordTerminator terminator = RecordTerminator::CrLf;
    // Set at connection of a disk file: the first record written ends the file right behind itself.
    bool end_after_next_record = false;
    // Set when the file could only be opened for reading: every write fails with 47.
    bool read_only = false;
    // The largest single read request handed to the channel.
    std::size_t max_read_request = 131072;
    // A fixed record length (FORT_FMT_RECL); 0: records have no maximum length.
    std::size_t fixed_record_length = 0;

    InputRecords input;   // the reader's record buffer and position
    OutputRecord output;  // the writer's record area

    // Held by every read, write and end-of-file operation from its start to its end. Recursive,
    // so that a failure reported while the operation holds it can still close this unit on the
    // same thread; another thread's try_lock fails and passes the unit over.
    std::recursive_mutex lock;
};

// The unit's lock held over a run of reads or writes (the lines of a chunk), so that each
// one does not take it again.
class HeldUnit {
public:
    explicit HeldUnit(UnitIo& unit) : io(unit), hold_(unit.lock) {}
    HeldUnit(const HeldUnit&) = delete;
    HeldUnit& operator=(const HeldUnit&) = delete;

    UnitIo& io;

private:
    std::lock_guard<std::recursive_mutex> hold_;
};

}  // namespace record_io
