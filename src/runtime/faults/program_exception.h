// The filter through which a program exception raised during the conversion is reported.
#pragma once

#include <cstdint>

#include "platform/exceptions.h"
#include "platform/fault.h"

namespace runtime {

// The report number of an exception code, chosen by its low 16 bits: 157 to 171 and the
// floating rows 65, 72, 73, 74 and 140; 172 for any other code.
int exception_report_number(std::uint32_t code);

// Reports the exception: severe rows end the run; after a floating row (an error) the run ends
// too, with its units closed and the row's number as exit status. With FOR_IGNORE_EXCEPTIONS, no report and the
// platform's default handling. With a debugger attached (or FOR__IS_DEBUGGER_PRESENT) the
// report lets the exception go on to it.
platform::FaultAnswer on_program_exception(const platform::FaultRecord& fault);

}  // namespace runtime
