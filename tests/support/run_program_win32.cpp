// Starting a child process and collecting its output on Windows (CreateProcessA with an
// environment block and a working directory; a job object ends it and all it started).
#if defined(_WIN32)

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>
#include <filesystem>

#include "support/run_program.h"

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    void reset(HANDLE h = nullptr) {
        if (h_ != nullptr) CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = nullptr;
};

std::string system_text(DWORD code) {
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
    return n > 0 ? std::string(text, n) : "error " + std::to_string(code);
}

// One word of a command line, quoted so that the C runtime's argv splitting gives it back.
void append_word(std::string& line, const std::string& word) {
    if (!line.empty()) line += ' ';
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) {
        line += word;
        return;
    }
    line += '"';
    std::size_t slashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        line.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
        slashes = 0;
        line += c;
    }
    line.append(2 * slashes, '\\');  // before the closing quote
    line += '"';
}

// A program named by a path of the build machine ("/..." from the build) is taken relative to
// the current drive, which is where the test runs; backslashes throughout.
std::string windows_path(const std::string& word) {
    if (word.find_first_of("/\\") == std::string::npos) return word;
    std::error_code error;
    auto path = std::filesystem::absolute(std::filesystem::path(word), error);
    if (error) return word;
    return path.make_preferred().string();
}

// "NAME=value" entries, each ended by a NUL, and a NUL at the end of the block.
std::string environment_block(const Environment& environment) {
    std::string block;
    for (const auto& entry : environment.entries()) {
        block += entry;
        block += '\0';
    }
    if (block.empty()) block += '\0';
    block += '\0';
    return block;
}

struct Reader {
    HANDLE pipe = nullptr;
    std::string* sink = nullptr;
};

DWORD WINAPI read_all(LPVOID parameter) {
    auto& reader = *static_cast<Reader*>(parameter);
    char block[65536];
    DWORD got = 0;
    while (ReadFile(reader.pipe, block, sizeof block, &got, nullptr) && got > 0) reader.sink->append(block, got);
    return 0;
}

DWORD milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<DWORD>(left) : 0;
}

}  // namespace

Environment Environment::inherited() {
    Environment env;
    char* strings = GetEnvironmentStringsA();
    if (strings == nullptr) return env;
    for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) env.add_entry(entry);
    FreeEnvironmentStringsA(strings);
    return env;
}

ProgramResult run_program(const ProgramRequest& request) {
    ProgramResult result;

    const std::vector<std::string> words = command_words(request);
    const std::string application = windows_path(words.front());
    std::string command_line;
    append_word(command_line, application);
    for (std::size_t i = 1; i < words.size(); ++i) append_word(command_line, words[i]);
    std::string environment = environment_block(request.environment);
    const std::string directory =
        request.working_directory.empty() ? std::string() : std::filesystem::path(request.working_directory).make_preferred().string();

    // The child's ends are inherited; the test keeps the reading ends for itself.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    Handle null_input(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    const bool piped = CreatePipe(&out_read, &out_write, &inheritable, 0) && CreatePipe(&err_read, &err_write, &inheritable, 0);
    Handle out_reader(out_read), out_writer(out_write), err_reader(err_read), err_writer(err_write);
    if (!null_input || !piped || !SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0) ||
        !SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0)) {
        result.failure = "cannot set up the child's streams: " + system_text(GetLastError());
        return result;
    }

    // Everything the child starts belongs to the job, so a timeout ends all of it.
    Handle job(CreateJobObjectA(nullptr, nullptr));
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_input.get();
    startup.hStdOutput = out_writer.get();
    startup.hStdError = err_writer.get();
    // A stream the child starts without has no handle at all.
    for (int stream : request.surroundings.closed_streams) {
        HANDLE* const slots[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
        if (stream >= 0 && stream <= 2) *slots[stream] = nullptr;
    }
    // Nobody reads it: the child's writes to standard error fail.
    if (request.surroundings.broken_standard_error) err_reader.reset();
    PROCESS_INFORMATION process{};
    const auto deadline = Clock::now() + request.timeout;
    if (!CreateProcessA(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, environment.data(),
                        directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
        result.failure = words.front() + ": " + system_text(GetLastError());
        return result;
    }
    Handle child(process.hProcess), thread(process.hThread);
    if (job) AssignProcessToJobObject(job.get(), child.get());
    ResumeThread(thread.get());
    null_input.reset();
    out_writer.reset();
    err_writer.reset();

    Reader readers[2] = {{out_reader.get(), &result.out}, {err_reader.get(), &result.err}};
    // A reader without a pipe ends at once.
    Handle reading[2] = {Handle(CreateThread(nullptr, 0, read_all, &readers[0], 0, nullptr)),
                         Handle(CreateThread(nullptr, 0, read_all, &readers[1], 0, nullptr))};
    const HANDLE threads[2] = {reading[0].get(), reading[1].get()};

    const bool ended = WaitForSingleObject(child.get(), milliseconds_until(deadline)) == WAIT_OBJECT_0;
    // Output still held open by something the child started counts against the same deadline.
    const bool drained = ended && WaitForMultipleObjects(2, threads, TRUE, milliseconds_until(deadline)) == WAIT_OBJECT_0;
    if (!drained) {
        if (job) TerminateJobObject(job.get(), 1);
        TerminateProcess(child.get(), 1);
        WaitForSingleObject(child.get(), INFINITE);
    }
    // The child and its writers are gone: the readers see the end of their pipes. Should a
    // writer have escaped the job, their reads are cancelled.
    if (WaitForMultipleObjects(2, threads, TRUE, drained ? INFINITE : 5000) != WAIT_OBJECT_0) {
        for (HANDLE t : threads) CancelSynchronousIo(t);
        WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    }
    if (!drained) {
        result.end = ProgramResult::End::TimedOut;
        return result;
    }
    DWORD status = 0;
    GetExitCodeProcess(child.get(), &status);
    result.end = ProgramResult::End::Exited;
    result.exit_status = static_cast<int>(status);
    return result;
}

}  // namespace test_support

#endif  // _WIN32
