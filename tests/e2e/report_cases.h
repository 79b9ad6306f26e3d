// The reports of the runs that several suites start: the end of the export in the elements,
// and the two reports of a run whose FOR_FMT_TERMINATOR is ill-formed.
#pragma once

#include <string>

#include "e2e/meshconv_case.h"

namespace e2e {

// Failure 24 on the export: it ends before the elements it announces.
inline const std::string kEndOfFile = severe_report(24, "end-of-file during read", 1);

// Warning 96 at the export's connection, then failure 24 in the elements.
inline const std::string kTwoReports = kTerminatorWarning + kEndOfFile;

}  // namespace e2e
