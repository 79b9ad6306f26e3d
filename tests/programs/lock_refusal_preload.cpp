// Preloaded into meshconv by the end-to-end tests (LD_PRELOAD): every request for an advisory
// lock of a whole file fails with the error number in LOCK_REFUSAL_ERRNO, as on a file system
// that keeps no such locks (a network mount without a lock service). Every other fcntl request
// goes to the system unchanged.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int refusal() {
    const char* text = getenv("LOCK_REFUSAL_ERRNO");
    return text != nullptr ? atoi(text) : ENOLCK;
}

bool is_lock_request(int command) {
    return command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK || command == F_OFD_SETLKW;
}

int forward(int fd, int command, va_list args) {
    // Every fcntl argument fits a machine word, an integer as well as a pointer.
    const unsigned long argument = va_arg(args, unsigned long);
    if (is_lock_request(command)) {
        errno = refusal();
        return -1;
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

extern "C" int flock(int, int) {
    errno = refusal();
    return -1;
}
