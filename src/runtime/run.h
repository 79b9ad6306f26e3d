// The run's start and its ends.
#pragma once

#include <string_view>

namespace runtime {

// Prepares the run: unit table, console event handler and exception context, error dialogs,
// the command line, the environment variables read once, what a report made while a fault is
// handled needs (the settings, the stack walker's and the loader's first work), and the
// closing of the units that a severe report carries out.
void start_run();

// The normal end after the conversion returned: closes the units and yields the exit status,
// 0 unless a report that let the run go on recorded another one.
int end_run();

// The stop from inside the conversion: writes the stop text (when not empty) to standard
// error, closes the units and ends the process with `status`.
[[noreturn]] void stop_run(std::string_view stop_text, int status);

}  // namespace runtime
