#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

namespace platform {
namespace {

// strerror_r comes in two forms: the XSI one fills the area and returns 0, the GNU one
// returns the text (which may lie elsewhere).
[[maybe_unused]] const char* strerror_text(int result, const char* area) { return result == 0 ? area : nullptr; }
[[maybe_unused]] const char* strerror_text(const char* result, const char*) { return result; }

std::string read_whole_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::vector<std::string> command_line_words() {
    // The arguments as the kernel holds them, each ended by a NUL.
    std::string all = read_whole_file("/proc/self/cmdline");
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        words.emplace_back(all, start, end - start);
        start = end + 1;
    }
    return words;
}

void disable_error_dialogs() {
    // POSIX systems show no error dialogs of their own.
}

std::optional<std::string> error_text(ErrorCode code) {
    if (code == 0 || code > static_cast<ErrorCode>(INT32_MAX)) return std::nullopt;
    char area[256] = {};
    const char* text = strerror_text(strerror_r(static_cast<int>(code), area, sizeof area), area);
    if (!text || *text == '\0') return std::nullopt;
    // The C library names codes it does not know "Unknown error N": that is no text of its own.
    if (std::strncmp(text, "Unknown error", 13) == 0) return std::nullopt;
    std::string line(text);
    line += "\r\n";
    return line;
}

void write_standard_error(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report to
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool redirect_standard_error(const std::string& path) {
    // Opened first and put in place only when that worked, so a file that cannot be opened
    // leaves standard error where it was.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    if (fd == STDERR_FILENO) {
        // Standard error was closed and the file took its place: keep it across exec too.
        ::fcntl(fd, F_SETFD, 0);
        return true;
    }
    int result;
    do {
        result = ::dup2(fd, STDERR_FILENO);
    } while (result < 0 && errno == EINTR);
    ::close(fd);
    return result >= 0;
}

bool debugger_attached() {
    // A tracing process (a debugger) shows as a non-zero TracerPid.
    std::string status = read_whole_file("/proc/self/status");
    std::size_t at = status.find("TracerPid:");
    if (at == std::string::npos) return false;
    at += 10;
    while (at < status.size() && (status[at] == ' ' || status[at] == '\t')) ++at;
    return at < status.size() && status[at] >= '1' && status[at] <= '9';
}

void breakpoint_trap() { std::raise(SIGTRAP); }

void exit_process(int status) {
    // The run can end on two threads at once (the console-event thread and the main thread);
    // std::exit must run only once, so a second caller waits here until the process is gone.
    static std::mutex ending;
    ending.lock();
    std::exit(status);
}

void abnormal_termination() { std::abort(); }

}  // namespace platform
