// Starting a child process and collecting its output on POSIX systems (fork and execve).
#if !defined(_WIN32)

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/run_program.h"

extern char** environ;

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Descriptor read_end;
    Descriptor write_end;
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
        return true;
    }
};

// Resolves a bare command name (a launcher such as "wine") on the test's own PATH, as a
// shell would; a name with a slash is taken as it stands.
std::string resolve_command(const std::string& word) {
    if (word.find('/') != std::string::npos) return word;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (true) {
        const auto colon = dirs.find(':');
        const auto dir = dirs.substr(0, colon);  // an empty entry is the current directory
        const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + word;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return word;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// What the child is started with; everything is prepared before the fork.
struct ChildStart {
    const char* path;
    char* const* argv;
    char* const* envp;
    const char* cwd;
    int in_fd, out_fd, err_fd, report_fd;
    const Surroundings* surroundings;
};

void set_limit(int resource, const std::optional<std::uint64_t>& bytes) {
    if (!bytes) return;
    const rlimit limit{static_cast<rlim_t>(*bytes), static_cast<rlim_t>(*bytes)};
    ::setrlimit(resource, &limit);
}

// In the child between fork and execve only async-signal-safe calls are allowed. A failure
// is written to the report pipe as an errno value; the parent turns it into LaunchFailed.
[[noreturn]] void start_child(const ChildStart& start) {
    ::setpgid(0, 0);  // its own group, so that a timeout also ends anything it started
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const Surroundings& around = *start.surroundings;
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    for (int signal : around.ignored_signals) ::signal(signal, SIG_IGN);
    set_limit(RLIMIT_FSIZE, around.file_size_limit);
    if ((start.cwd[0] == '\0' || ::chdir(start.cwd) == 0) && ::dup2(start.in_fd, 0) >= 0 && ::dup2(start.out_fd, 1) >= 0 &&
        ::dup2(start.err_fd, 2) >= 0) {
        for (int stream : around.closed_streams) ::close(stream);
        // Last: the limit binds the program from its first page on, not this preparation.
        set_limit(RLIMIT_AS, around.address_space_limit);
        ::execve(start.path, start.argv, start.envp);
    }
    const int error = errno;
    [[maybe_unused]] auto ignored = ::write(start.report_fd, &error, sizeof error);
    ::_exit(127);
}

// Writes `bytes` into the pipe and closes it. SIGPIPE is blocked on this thread, so a child
// that stops reading makes the write fail instead of ending the test.
void feed(int fd, std::string bytes) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    std::string_view left = bytes;
    while (!left.empty()) {
        const ssize_t n = ::write(fd, left.data(), left.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        left.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

void kill_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

// Reads both streams until they close or the deadline passes; false at the deadline.
bool drain(int out_fd, int err_fd, std::string& out, std::string& err, Clock::time_point deadline) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    char block[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, block, sizeof block);
            if (n > 0) {
                sinks[i]->append(block, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;  // closed by the child (or unreadable): nothing more comes
            }
        }
    }
    return true;
}

enum class Wait { Ended, Running, Lost };

// Waits for the child until the deadline. Lost: the child cannot be waited for (errno says why).
Wait wait_until(pid_t pid, int& status, Clock::time_point deadline) {
    while (true) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return Wait::Ended;
        if (r < 0 && errno != EINTR) return Wait::Lost;
        if (Clock::now() >= deadline) return Wait::Running;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

Environment Environment::inherited() {
    Environment env;
    for (char** entry = environ; entry && *entry; ++entry) env.add_entry(*entry);
    return env;
}

ProgramResult run_program(const ProgramRequest& request) {
    ProgramResult result;

    std::vector<std::string> words = command_words(request);
    const std::string path = resolve_command(words.front());
    std::vector<std::string> env_entries = request.environment.entries();
    auto argv = pointers(words);
    auto envp = pointers(env_entries);
    const std::string cwd = request.working_directory.string();

    const Surroundings& around = request.surroundings;
    Descriptor null_input;
    Pipe input, out, err, report;
    if (around.input)
        input.open();
    else
        null_input.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const bool input_ready = around.input ? input.read_end.get() >= 0 : null_input.get() >= 0;
    if (!input_ready || !out.open() || !err.open() || !report.open()) {
        result.failure = std::string("cannot set up the child's streams: ") + std::strerror(errno);
        return result;
    }
    // Nobody reads it: the child's first write to standard error fails with EPIPE.
    if (around.broken_standard_error) err.read_end.reset();
    const int in_fd = around.input ? input.read_end.get() : null_input.get();

    const auto deadline = Clock::now() + request.timeout;
    const pid_t pid = ::fork();
    if (pid < 0) {
        result.failure = std::string("fork: ") + std::strerror(errno);
        return result;
    }
    if (pid == 0)
        start_child({path.c_str(), argv.data(), envp.data(), cwd.c_str(), in_fd, out.write_end.get(), err.write_end.get(),
                     report.write_end.get(), &around});

    ::setpgid(pid, pid);  // also here, so the group exists whichever side runs first
    null_input.reset();
    input.read_end.reset();
    out.write_end.reset();
    err.write_end.reset();
    report.write_end.reset();

    // The report pipe closes on a successful execve; an errno arrives when the start failed.
    int start_error = 0;
    ssize_t n;
    do n = ::read(report.read_end.get(), &start_error, sizeof start_error);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof start_error)) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.failure = words.front() + ": " + std::strerror(start_error);
        return result;
    }

    // The feeding thread owns the writing end from here; it ends when all is written or the
    // child has closed its end (at its exit at the latest).
    std::thread feeder;
    if (around.input) feeder = std::thread(feed, input.write_end.release(), *around.input);
    struct Joined {
        std::thread& thread;
        ~Joined() {
            if (thread.joinable()) thread.join();
        }
    } joined{feeder};

    int status = 0;
    const bool drained = drain(out.read_end.get(), err.read_end.get(), result.out, result.err, deadline);
    const Wait waited = drained ? wait_until(pid, status, deadline) : Wait::Running;
    if (waited == Wait::Running) {
        kill_group(pid);
        ::waitpid(pid, &status, 0);
        result.end = ProgramResult::End::TimedOut;
        return result;
    }
    if (waited == Wait::Lost) {
        result.failure = std::string("waitpid: ") + std::strerror(errno);
        return result;
    }
    if (WIFEXITED(status)) {
        result.end = ProgramResult::End::Exited;
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.end = ProgramResult::End::Signalled;
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace test_support

#endif  // !_WIN32
