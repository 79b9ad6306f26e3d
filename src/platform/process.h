// The process, its standard error stream and the processor, through the operating system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace platform {

// Opens each standard stream (0, 1, 2) that the process was started without on the null
// device, so that no file opened later takes its place and receives what is meant for the
// console. A no-op where files never take the place of a standard stream (Windows).
void open_missing_standard_streams();

// Makes a write to a pipe whose reader has gone, and a write past the file-size limit, fail
// with its error code instead of ending the process by a signal (a no-op on Windows).
void ignore_write_signals();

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

// Writes text to the standard output stream, each LF as the platform's line end (CR LF on
// Windows). 0 when all of it was written, otherwise the system's code of the write that failed
// (no stream at all counts as a failed write).
ErrorCode write_standard_output(std::string_view text);

// The platform's own word for asking a program how it is used ("/?" on Windows); empty where
// there is none.
std::string_view usage_request_word();

// Points the standard error stream at the end of the file `path` (opened for appending,
// created when missing). When the file cannot be opened (a pipe without a reader among
// them: it is not waited for), standard error stays where it was and false is returned.
bool redirect_standard_error(const char* path);
inline bool redirect_standard_error(const std::string& path) { return redirect_standard_error(path.c_str()); }

// After a redirection: when standard error is now the file `identity` names (a file that the
// run is about to connect), points it back at where it was before the redirection and lets go
// of the file, so that no report lands in it. True when it did.
bool take_back_standard_error(const FileIdentity& identity);

// The same for a report made while a processor fault is handled: no memory from the heap and
// no lock of the C runtime, the loader or the system. Only the process's standard error (the
// handle on Windows, where the C runtime's descriptor 2 stays where it was) is pointed at the
// file. `path` is opened as append_to_file_after_fault opens it (prepared with
// prepare_path_for_fault).
bool redirect_standard_error_after_fault(const char* path);

// True when a debugger is attached to the process. Safe while a fault is handled: it needs no
// memory of its own.
bool debugger_attached();

// Raises a breakpoint trap.
void breakpoint_trap();

// Ends the process through the normal exit path: exit routines run, streams are flushed.
[[noreturn]] void exit_process(int status);

// Ends the process at once with `status`: no exit routines, no stream flushing, nothing that
// could wait for a lock. Safe while a processor fault is handled.
[[noreturn]] void end_process_now(int status);

// Waits for good: another thread is ending the process. Safe while a fault is handled.
[[noreturn]] void wait_for_process_end();

// Sleeps for `milliseconds`. Safe while a fault is handled.
void sleep_milliseconds(int milliseconds);

// The calling thread's system-wide number. Safe while a fault is handled.
std::uint64_t current_thread_id();

// Ends the process through the platform's abnormal termination (SIGABRT on POSIX; status 3 on Windows).
[[noreturn]] void abnormal_termination();

}  // namespace platform
