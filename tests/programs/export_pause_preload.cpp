// Preloaded into meshconv by the end-to-end tests (LD_PRELOAD) that send a console event
// while the conversion is busy: it holds the conversion there, so that a fast run cannot end
// before the event comes. A read of a regular file from an offset of EXPORT_PAUSE_AT bytes or
// more (only the export is read that far) waits until the file EXPORT_PAUSE_UNTIL exists, at
// most 60 s; every such read after it waits 5 ms, so that the run goes on for a while after
// the event was sent, as a large conversion would.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

int released = 0;

void sleep_ms(long ms) {
    timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

bool is_paced(int fd) {
    const char* at = getenv("EXPORT_PAUSE_AT");
    if (at == nullptr) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    return offset >= 0 && offset >= atoll(at);
}

void pace() {
    if (__atomic_load_n(&released, __ATOMIC_ACQUIRE) == 0) {
        const char* until = getenv("EXPORT_PAUSE_UNTIL");
        for (int waited = 0; waited < 60000 && (until == nullptr || access(until, F_OK) != 0); ++waited) sleep_ms(1);
        __atomic_store_n(&released, 1, __ATOMIC_RELEASE);
    }
    sleep_ms(5);
}

}  // namespace

extern "C" ssize_t read(int fd, void* into, size_t size) {
    if (is_paced(fd)) pace();
    return syscall(SYS_read, fd, into, size);
}
