// What a connected unit offers the reader and the writer, in three parts with one job each:
// bytes in, bytes out, and the one way out when an operation fails. The run environment
// implements them over the platform layer; tests implement them in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/error_code.h"

namespace record_io {

// The platform's error code of a refused operation; 0 means success.
using platform::ErrorCode;

struct ReadResult {
    std::size_t bytes = 0;  // 0 with error 0: end of the file
    ErrorCode error = 0;
};

// Bytes from the file, for the reader.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Reads at most into.size() bytes from the current position.
    virtual ReadResult read(std::span<char> into) = 0;
};

// Bytes to the file, for the writer.
class ByteSink {
public:
    virtual ~ByteSink() = default;

    // Hands bytes to the file at its current position (a buffered unit may collect them).
    virtual ErrorCode write(std::span<const char> bytes) = 0;

    // Hands everything collected so far to the file (a no-op for an unbuffered unit).
    virtual ErrorCode flush() = 0;

    // Sets the end of the file at the file's current position (bytes still collected by a
    // buffered unit are not counted: they are written behind that point later).
    virtual ErrorCode set_end() = 0;
};

// Where a failed read or write goes: in the run, the numbered report about the unit, which
// ends the run.
class FailureRoute {
public:
    virtual ~FailureRoute() = default;

    // Failure `number`, with the platform error `code` (0: none) for the report. Never returns.
    [[noreturn]] virtual void fail(int number, ErrorCode code) = 0;
};

}  // namespace record_io
