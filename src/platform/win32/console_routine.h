// The console control routine that the Win32 backend registers, for the tests of the events
// that a process without a console of its own cannot be sent.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform::win32 {

// Registered with SetConsoleCtrlHandler by start_console_event_thread.
BOOL WINAPI console_control_routine(DWORD control_type);

}  // namespace platform::win32
