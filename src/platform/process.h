// The process, its standard error stream and the processor, through the operating system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace platform {

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> environment_variable(const char* name);

// The command line split into words (kept by the run, never used by the conversion).
std::vector<std::string> command_line_words();

// Switches off the platform's own error dialog boxes for the process (a no-op where there are none).
void disable_error_dialogs();

// The platform's message text for its error code, ending with one CR LF; nothing when the
// platform has no text for the code.
std::optional<std::string> error_text(ErrorCode code);

// Writes bytes to the standard error stream exactly as given (no line-end translation).
void write_standard_error(std::string_view bytes);

// Points the standard error stream at the end of the file `path` (opened for appending,
// created when missing). When the file cannot be opened, standard error stays where it was
// and false is returned.
bool redirect_standard_error(const std::string& path);

// True when a debugger is attached to the process.
bool debugger_attached();

// Raises a breakpoint trap.
void breakpoint_trap();

// Ends the process through the normal exit path: exit routines run, streams are flushed.
[[noreturn]] void exit_process(int status);

// Ends the process through the platform's abnormal termination (SIGABRT on POSIX; status 3 on Windows).
[[noreturn]] void abnormal_termination();

}  // namespace platform
