// What the run environment sets on a unit when it connects it: the unit's number, its byte
// source, byte sink and failure route, its terminator and its limits. The record cut and the
// writer follow them; the unit's buffers (unit_io.h) stand on top of them.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "record_io/channel.h"
#include "record_io/record_terminator.h"

namespace record_io {

// The largest single read or write handed to the platform when the settings give no block size.
inline constexpr std::size_t kLargestTransfer = 131072;

struct UnitConnection {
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

    void attach(ByteSource* bytes_in, ByteSink* bytes_out, FailureRoute* on_failure) {
        source = bytes_in;
        sink = bytes_out;
        failure = on_failure;
    }
};

// Reports failure `number` of an operation on `unit` (with the platform's `code`, 0: none)
// through the unit's failure route, which ends the run.
[[noreturn]] inline void fail_unit(UnitConnection& unit, int number, ErrorCode code = 0) {
    unit.failure->fail(number, code);
    std::abort();  // not reached: the compiler cannot see through the virtual call that fail never returns
}

}  // namespace record_io
