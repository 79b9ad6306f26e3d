// The process, its standard error stream and its debugger through the Win32 API.
#include "platform/process.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// <excpt.h> defines abnormal_termination as a macro for its own use; this name is ours.
#undef abnormal_termination

#include <fcntl.h>
#include <io.h>

#include <cstdlib>

#include "platform/command_line_split.h"
#include "platform/win32/fault_files.h"

namespace platform {
namespace {

// FormatMessageA writes the system's text into an area of this size.
constexpr DWORD kMessageArea = 1024;

}  // namespace

std::optional<std::string> environment_variable(const char* name) {
    std::string value(256, '\0');
    while (true) {
        SetLastError(NO_ERROR);
        const DWORD length = GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
        // 0 is both "not set" and "set to the empty text"; the error code tells them apart.
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        // Too small: the result is the size needed, NUL included.
        if (length >= value.size()) {
            value.resize(length);
            continue;
        }
        value.resize(length);
        return value;
    }
}

std::vector<std::string> command_line_words() { return split_command_line(GetCommandLineA()); }

void disable_error_dialogs() { SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX); }

std::optional<std::string> error_text(ErrorCode code) {
    char area[kMessageArea];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        area, kMessageArea, nullptr);
    if (length == 0) return std::nullopt;
    // The system's texts normally end with CR LF; make sure of exactly one.
    std::string text(area, length);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    text += "\r\n";
    return text;
}

// A process started without a standard stream has no handle for it: reports to it are dropped
// (write_standard_error), and files opened later get handles of their own.
void open_missing_standard_streams() {}

// Windows ends no process for a broken pipe or a file-size limit.
void ignore_write_signals() {}

void write_standard_error(std::string_view bytes) {
    // Through the handle, not the C runtime's text-mode stream, so that CR LF stays CR LF.
    // The handle is fetched for every write: redirecting file descriptor 2 replaces it.
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}

ErrorCode write_standard_output(std::string_view text) {
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    // Line by line, each LF written as CR LF: no memory taken.
    auto write_all = [handle](std::string_view bytes) -> ErrorCode {
        while (!bytes.empty()) {
            DWORD written = 0;
            if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return GetLastError();
            if (written == 0) return ERROR_WRITE_FAULT;
            bytes.remove_prefix(written);
        }
        return 0;
    };
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (const ErrorCode error = write_all(text.substr(0, end))) return error;
        if (end == std::string_view::npos) break;
        if (const ErrorCode error = write_all("\r\n")) return error;
        text.remove_prefix(end + 1);
    }
    return 0;
}

std::string_view usage_request_word() { return "/?"; }

namespace {

// Descriptor 2 as it was before the first redirection, or -1.
int g_original_standard_error = -1;

// Opened for append access, which puts every write at the end of the file.
HANDLE open_standard_error_file(const char* path) {
    return CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool redirect_standard_error(const char* path) {
    // The file is opened before anything is changed, so a file that cannot be opened leaves
    // standard error where it was.
    HANDLE file = open_standard_error_file(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_BINARY | _O_WRONLY);
    if (descriptor == -1) {
        CloseHandle(file);
        return false;
    }
    // Where standard error went before, for take_back_standard_error.
    if (g_original_standard_error < 0) g_original_standard_error = _dup(2);
    // Descriptor 2 takes a duplicate; the C runtime's stderr and the process's standard
    // error handle both follow it.
    const bool moved = _dup2(descriptor, 2) == 0;
    _close(descriptor);
    if (!moved) return false;
    _setmode(2, _O_BINARY);
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
    return true;
}

bool take_back_standard_error(const FileIdentity& identity) {
    if (g_original_standard_error < 0) return false;
    if (!identity.same_as(file_identity(File{reinterpret_cast<std::intptr_t>(GetStdHandle(STD_ERROR_HANDLE))}))) {
        return false;
    }
    // Descriptor 2 lets go of the file (and of its handle, whose access would refuse the
    // connection a writer's sharing).
    if (_dup2(g_original_standard_error, 2) != 0) return false;
    _setmode(2, _O_BINARY);
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
    return true;
}

// The C runtime's descriptor functions take its locks and may set up their tables from the
// heap, either of which the faulting thread may hold: only the handle moves. The handle it
// replaces stays open, since descriptor 2 still owns it; the reports write through the handle.
// The file is opened by the name prepared at the start (CreateFileA would take the heap).
bool redirect_standard_error_after_fault(const char* path) {
    HANDLE file = win32::open_prepared_for_appending(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    if (SetStdHandle(STD_ERROR_HANDLE, file)) return true;
    CloseHandle(file);
    return false;
}

bool debugger_attached() { return IsDebuggerPresent() != 0; }

void breakpoint_trap() { DebugBreak(); }

void exit_process(int status) { std::exit(status); }

// No DLL detach notifications and no C runtime clean-up, which may wait for the heap's lock.
void end_process_now(int status) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    for (;;) Sleep(INFINITE);
}

void wait_for_process_end() {
    for (;;) Sleep(INFINITE);
}

void sleep_milliseconds(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

std::uint64_t current_thread_id() { return GetCurrentThreadId(); }

// The C runtime's abort: SIGABRT for a handler that wants it, then exit status 3.
void abnormal_termination() { std::abort(); }

}  // namespace platform
