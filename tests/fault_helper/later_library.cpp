// A library loaded after the start of the run. With MESHCONV_TEST_READY_FD naming a descriptor
// in the environment, its constructor writes one byte to it and never returns, so the thread
// loading it stays inside dlopen, holding the loader's lock, until the process ends. Its routine
// writes through a null pointer, for a fault in a module the run did not have at its start.
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

__attribute__((constructor)) void hold_the_loader_when_asked() {
    const char* ready = std::getenv("MESHCONV_TEST_READY_FD");
    if (ready == nullptr) return;
    int descriptor = -1;
    if (std::from_chars(ready, ready + std::strlen(ready), descriptor).ec != std::errc{}) return;
    const char byte = 'r';
    if (write(descriptor, &byte, 1) != 1) return;
    for (;;) pause();
}

int* volatile g_nowhere = nullptr;

}  // namespace

extern "C" void later_library_null_write() { *g_nowhere = 1; }
