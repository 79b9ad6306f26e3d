// The run's start and its ends.
#pragma once

#include <string_view>

namespace runtime {

// Prepares the run: unit table, console event handler and exception context, error dialogs,
// the command line, the environment variables read once, and what a report made while a
// fault is handled needs (the settings, the stack walker's and the loader's first work).
void start_run();

// The normal end after the conversion returned: closes the units and yields the exit status,
// 0 unless a report that let the run go on recorded another one.
int end_run();

// Records the exit status of a report that lets the run go on (the latest one counts).
void record_exit_status(int status);

// The stop from inside the conversion: writes the stop text (when not empty) to standard
// error, closes the units and ends the process with `status`.
[[noreturn]] void stop_run(std::string_view stop_text, int status);

// Runs the conversion inside the run environment's exception frame: a processor fault is
// reported as a numbered failure and ends the run.
void run_in_exception_frame(void (*body)());

// Claims the end of the run for the calling thread, which then closes the units and ends the
// process; the run ends once. A second thread that comes to end the run waits until the
// process is gone; the thread that claimed it may claim it again.
void claim_run_end();

// claim_run_end while a processor fault is handled: another thread that claimed the end gets
// a bounded time to finish it, after which this thread goes on to end the process itself (the
// other may be waiting for a lock the faulting thread holds).
void claim_run_end_after_fault();

// Claims the end (see claim_run_end) and ends the process with `status` through the normal
// exit path.
[[noreturn]] void exit_run(int status);

// Ends the process with `status` at once, without exit routines (after a processor fault).
[[noreturn]] void exit_run_now(int status);

}  // namespace runtime
