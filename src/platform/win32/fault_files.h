// Files opened while a processor fault is handled, by names made ready at the start of the run.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform::win32 {

// A new handle for appending to the file `path` (created when missing; others may read and
// write it meanwhile), opened with no memory from the heap and no lock of the loader, the
// process environment block or the C runtime. INVALID_HANDLE_VALUE when `path` was not made
// ready by prepare_path_for_fault or the file cannot be opened.
HANDLE open_prepared_for_appending(const char* path);

}  // namespace platform::win32
