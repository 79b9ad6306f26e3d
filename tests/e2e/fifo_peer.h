// The test's end of a FIFO that the program opens: an open that never waits in the system,
// so that a program that ended (or never started) before opening its end cannot leave the
// test waiting for ever.
#pragma once

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

namespace e2e {

// Long enough for a loaded machine; a FIFO peer that waits this long has lost its program.
constexpr auto kPeerPatience = std::chrono::seconds(30);

inline bool make_blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags != -1 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Opens the FIFO for writing once the program has opened it for reading, without ever
// waiting in open(): until a reader is there the open fails with ENXIO. -1 when none came.
inline int open_fifo_writer(const std::filesystem::path& fifo) {
    const auto deadline = std::chrono::steady_clock::now() + kPeerPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 && make_blocking(fd)) return fd;
        if (fd >= 0) ::close(fd);
        if (errno != ENXIO) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

}  // namespace e2e
#endif
