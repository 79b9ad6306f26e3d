// The one entry for every failure of the run: numbered reports from the message catalogue.
#pragma once

#include <initializer_list>

#include "runtime/report/report_args.h"

namespace runtime {

// Reports failure `number`: `args` fill the template (row 96 takes the variable's name, row
// 200 the event's word, row 28 the unit number and "\"Unknown\""). A severe failure closes
// the units and ends the process with `number` as its exit status, other severities return
// after the report.
void report_failure(int number, std::initializer_list<ReportArg> args = {});

// report_failure about `unit`: its number and file name fill "unit %d, file %s" (any `args`
// follow them), and the error code it saved is shown ahead of the report and reset to 0.
void report_failure(int number, const UnitRef& unit, std::initializer_list<ReportArg> args = {});

// The reports made while a processor fault or a signal is handled are the fault path's
// (runtime/fault_path/fault_path.h).

// report_failure for a failure that must end the run: should the report return, the units are
// closed and the process ends with `number`. Never returns.
[[noreturn]] void fail_run(int number, std::initializer_list<ReportArg> args = {});
[[noreturn]] void fail_run(int number, const UnitRef& unit, std::initializer_list<ReportArg> args = {});

}  // namespace runtime
