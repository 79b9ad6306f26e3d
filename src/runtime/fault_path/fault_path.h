// The fault path: what runs while a processor fault, or a console event in a signal handler,
// is handled on the thread it interrupted. That thread may hold any lock (the allocator's,
// the C runtime's, the unit table's, a unit's, the report lock) with what it guards half
// changed, so everything the fault path does keeps to four rules:
//   1. Memory: only what was prepared at the start of the run, in one object, the run's
//      FaultPreparation (prepared/fault_preparation.h): the report settings, the two static
//      report areas, the unit table whose fixed list holds the units with the file identities
//      they publish as they connect, the exception context, the reports' run-wide state and
//      locks. The settings snapshot fills its settings, prepare_fault_path() sets its unit
//      table. What only the platform may make stays there, made at the same start: the
//      prepared forms of the report files' names, the module table of the stack walk, standard
//      error opened. Nothing is taken from the heap or given back.
//   2. Locks: tried, never waited for. The report lock is tried a bounded number of times, a
//      unit held elsewhere is passed over, another thread's claim on the run's end is awaited
//      for a bounded time.
//   3. Calls: plain system calls, through the platform's operations made for this path
//      (platform/files.h, platform/process.h), which need neither the heap nor the C runtime.
//   4. The end: the process ends without exit routines (exit_run_now).
// The run enters its fault state at the entries below. From there on a report goes through
// the fault operations of this folder (its ReportIo and its ProcessControl), chosen once, at
// that entry; the code below them (composing, delivering, acting on the severity) is the
// same for every report and knows no fault state. The normal run's operations, which know
// the units, are made and installed here as well, so that both implementations of each
// interface stand side by side.
#pragma once

#include <initializer_list>

#include "platform/fault.h"
#include "runtime/report/report_args.h"

namespace runtime {

// Readies what a fault's report reads, at the start of the run, with the unit table made:
// puts the table into the fault preparation, installs the run's report operations (which keep
// reports off the units' files and close the units at a severe report) and takes the stack
// walk's module table.
void prepare_fault_path();

// The report of program exception `fault`, made on the faulting thread. A severe row closes
// the units and ends the process. With `hand_on` the exception goes on to a debugger after
// its report.
void report_program_exception(int number, const platform::FaultRecord& fault, bool hand_on,
                              std::initializer_list<ReportArg> args = {});

// A report without a unit made in the fault state: a console event in a signal handler, a
// failed close of the units after the fault's own report.
void report_in_fault_state(int number, std::initializer_list<ReportArg> args);

// Claims the end of the run (bounded), releases the exception context and closes the listed
// units that can be had at once: their collected records written, their handles closed,
// nothing freed. A unit that cannot be closed is failure 28, which ends the process at once.
void close_units_in_fault_state();

}  // namespace runtime
