// The run's start and its ends.
#pragma once

#include <string_view>

namespace runtime {

// Prepares the run: unit table, console event handler and exception context, error dialogs,
// the command line, and the environment variables read once.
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

}  // namespace runtime
