// The run-wide exception context: created at start-up, released when the closing of units at
// the run end begins. A report of a program exception carries its own copy, which refers to
// the fault, so that reports on other threads at the same moment are not taken for its own.
#pragma once

#include "platform/fault.h"
#include "runtime/fault_path/prepared/fault_preparation.h"

namespace runtime {

void create_exception_context();
void release_exception_context();

// The context, or nullptr once it has been released (reports then carry no listing).
ExceptionContext* exception_context();

// The context of the report of program exception `fault`, made in `copy`: the run's context
// marked with the fault and, with `hand_on`, as going on to a debugger after its report.
// nullptr when the run's context has been released.
const ExceptionContext* exception_report_context(ExceptionContext& copy, const platform::FaultRecord& fault,
                                                 bool hand_on);

}  // namespace runtime
