// The numbered failures of the reader, and the one way to report them.
#pragma once

#include "record_io/failure_numbers.h"
#include "record_io/unit_io.h"

namespace record_io {

using failure::kEndOfFileDuringRead;
using failure::kErrorDuringRead;
using failure::kInputConversionError;
using failure::kNoMemoryForBuffer;
using failure::kSyntaxError;

// Reports a failure of the reader, which ends the run.
[[noreturn]] inline void fail_read(UnitIo& unit, int number, ErrorCode code = 0) { fail_unit(unit, number, code); }

}  // namespace record_io
