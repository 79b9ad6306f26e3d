// Preloaded into meshconv by the end-to-end tests (LD_PRELOAD): every request for an advisory
// lock of a whole file fails with the error number in LOCK_REFUSAL_ERRNO, as on a file system
// that keeps no such locks (a network mount without a lock service). Every other fcntl request
// goes to the system unchanged.
//
// Two variations stand for other systems:
// - LOCK_REFUSAL_FLOCK=system: only fcntl's lock requests are refused, flock goes to the system
//   (a system without open-file-description locks, where flock still works);
// - LOCK_CONFLICT_ERRNO=N: fcntl's lock requests go to the system, and one refused because
//   another holds the file fails with N in place of EAGAIN (POSIX allows EACCES as well).
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int refusal() {
    const char* text = getenv("LOCK_REFUSAL_ERRNO");
    return text != nullptr ? atoi(text) : ENOLCK;
}

// 0 when lock requests are refused rather than passed on.
int conflict_errno() {
    const char* text = getenv("LOCK_CONFLICT_ERRNO");
    return text != nullptr ? atoi(text) : 0;
}

bool flock_to_system() {
    const char* text = getenv("LOCK_REFUSAL_FLOCK");
    return text != nullptr && strcmp(text, "system") == 0;
}

bool is_lock_request(int command) {
    return command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK || command == F_OFD_SETLKW;
}

int forward(int fd, int command, va_list args) {
    // Every fcntl argument fits a machine word, an integer as well as a pointer.
    const unsigned long argument = va_arg(args, unsigned long);
    if (is_lock_request(command)) {
        const int conflict = conflict_errno();
        if (conflict == 0) {
            errno = refusal();
            return -1;
        }
        const long rc = syscall(SYS_fcntl, fd, command, argument);
        if (rc == -1 && (errno == EAGAIN || errno == EACCES)) errno = conflict;
        return static_cast<int>(rc);
    }
    return static_cast<int>(syscall(SYS_fcntl, fd, command, argument));
}

}  // namespace

extern "C" int fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    const int result = forward(fd, command, args);
    va_end(args);
    return result;
}

extern "C" int fcntl64(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    const int result = forward(fd, command, args);
    va_end(args);
    return result;
}

extern "C" int flock(int fd, int operation) {
    if (flock_to_system()) return static_cast<int>(syscall(SYS_flock, fd, operation));
    errno = refusal();
    return -1;
}
