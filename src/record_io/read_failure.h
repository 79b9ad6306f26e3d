// The numbered failures of the reader, and the one way to report them.
#pragma once

#include "record_io/unit_io.h"

namespace record_io {

inline constexpr int kEndOfFileDuringRead = 24;
inline constexpr int kErrorDuringRead = 39;
inline constexpr int kSyntaxError = 59;
inline constexpr int kInputConversionError = 64;
inline constexpr int kNoMemoryForBuffer = 98;

// Reports a failure of the reader, which ends the run.
[[noreturn]] inline void fail_read(UnitIo& unit, int number, ErrorCode code = 0) { fail_unit(unit, number, code); }

}  // namespace record_io
