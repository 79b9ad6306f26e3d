#include "platform/process.h"
#include "platform/posix/append.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform {
namespace {

// strerror_r comes in two forms: the XSI one fills the area and returns 0, the GNU one
// returns the text (which may lie elsewhere).
[[maybe_unused]] const char* strerror_text(int result, const char* area) { return result == 0 ? area : nullptr; }
[[maybe_unused]] const char* strerror_text(const char* result, const char*) { return result; }

// By plain reads: the streams of the C++ library would bring their locales into the program,
// and with them a larger image at every start (see the README's limits).
std::string read_whole_file(const char* path) {
    std::string all;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return all;
    char area[4096];
    for (;;) {
        const ssize_t n = ::read(fd, area, sizeof area);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        all.append(area, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return all;
}

}  // namespace

void open_missing_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is taken, and every one below `fd` is open: it is `fd`.
        // Without a null device the root directory holds the place: writes to it fail.
        if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) == -1)
            ::open("/", O_RDONLY | O_DIRECTORY);
    }
}

void ignore_write_signals() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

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

ErrorCode write_standard_output(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return static_cast<ErrorCode>(errno);
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

std::string_view usage_request_word() { return {}; }

namespace {

// Where standard error went before the first redirection: a descriptor of its own, or -1.
int g_original_standard_error = -1;

}  // namespace

bool redirect_standard_error(const char* path) {
    // Opened first and put in place only when that worked, so a file that cannot be opened
    // leaves standard error where it was.
    // Standard error is open from the start of the run, so the file never takes descriptor 2
    // itself, and only descriptor 2 is replaced.
    const int fd = open_for_appending(path);
    if (fd < 0) return false;
    if (fd == STDERR_FILENO) {
        // Only where the run was not started (descriptor 2 closed): the file is standard error.
        ::fcntl(fd, F_SETFD, 0);
        return true;
    }
    if (g_original_standard_error < 0) g_original_standard_error = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    int result;
    do {
        result = ::dup2(fd, STDERR_FILENO);
    } while (result < 0 && errno == EINTR);
    ::close(fd);
    return result >= 0;
}

bool take_back_standard_error(const FileIdentity& identity) {
    if (g_original_standard_error < 0 || !identity.same_as(file_identity(File{STDERR_FILENO}))) return false;
    int result;
    do {
        result = ::dup2(g_original_standard_error, STDERR_FILENO);
    } while (result < 0 && errno == EINTR);
    return result >= 0;
}

// Plain system calls already: the same route serves after a fault.
bool redirect_standard_error_after_fault(const char* path) { return redirect_standard_error(path); }

bool debugger_attached() {
    // A tracing process (a debugger) shows as a non-zero TracerPid. Read with plain system
    // calls into the stack: this runs while faults are handled.
    int fd;
    do {
        fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    char status[4096];
    std::size_t length = 0;
    while (length < sizeof status) {
        const ssize_t n = ::read(fd, status + length, sizeof status - length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        length += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const std::string_view text(status, length);
    std::size_t at = text.find("TracerPid:");
    if (at == std::string_view::npos) return false;
    at += 10;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    return at < text.size() && text[at] >= '1' && text[at] <= '9';
}

void breakpoint_trap() { std::raise(SIGTRAP); }

void exit_process(int status) { std::exit(status); }

void end_process_now(int status) { ::_exit(status); }

void wait_for_process_end() {
    for (;;) ::pause();
}

void sleep_milliseconds(int milliseconds) {
    timespec length{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&length, &length) != 0 && errno == EINTR) {
    }
}

std::uint64_t current_thread_id() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

void abnormal_termination() { std::abort(); }

}  // namespace platform
