// Opening a file for appending on POSIX, shared by the log copy and the standard error
// redirection.
#pragma once

namespace platform {

// Opens `path` for appending (created when missing, closed on exec). A pipe without a reader
// is not waited for: the open fails (ENXIO). The descriptor is blocking again once open, or -1.
int open_for_appending(const char* path);

}  // namespace platform
