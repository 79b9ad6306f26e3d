// Files through the Win32 API: handles from CreateFileA, byte reads and writes at the current
// position, and the system's ERROR_* codes.
#include "platform/files.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <limits>

namespace platform {
namespace {

HANDLE handle_of(File file) { return reinterpret_cast<HANDLE>(file.value); }

File file_of(HANDLE handle) { return File{reinterpret_cast<std::intptr_t>(handle)}; }

// The largest request handed to one ReadFile or WriteFile call (their counts are DWORDs).
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// A full path name has at most 256 characters; the buffer holds them and the NUL.
constexpr DWORD kFullPathBuffer = 257;

}  // namespace

Refusal classify_error(ErrorCode code) {
    switch (code) {
        case 0:
            return Refusal::None;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return Refusal::NotFound;
        case ERROR_ACCESS_DENIED:
            return Refusal::AccessDenied;
        case ERROR_WRITE_PROTECT:
            return Refusal::WriteProtected;
        case ERROR_SHARING_VIOLATION:
            return Refusal::SharingViolation;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
            return Refusal::BadName;
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_UNIT:
            return Refusal::NoDevice;
        case ERROR_TOO_MANY_OPEN_FILES:
            return Refusal::TooManyFiles;
        default:
            return Refusal::Other;
    }
}

OpenResult open_file(const std::string& path, Access access, Sharing sharing, Creation creation) {
    const DWORD desired = access == Access::ReadWrite   ? GENERIC_READ | GENERIC_WRITE
                          : access == Access::WriteOnly ? GENERIC_WRITE
                                                        : GENERIC_READ;
    const DWORD share = sharing == Sharing::OthersRead ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    const DWORD disposition = creation == Creation::OpenExisting ? OPEN_EXISTING : OPEN_ALWAYS;
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory is refused with ERROR_ACCESS_DENIED.
    HANDLE handle = CreateFileA(path.c_str(), desired, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return {File{}, error != 0 ? error : ERROR_OPEN_FAILED};
    }
    return {file_of(handle), 0};
}

bool is_disk_file(File file) { return GetFileType(handle_of(file)) == FILE_TYPE_DISK; }

// The sharing rules of a read-write open already keep a pipe or a device apart.
bool names_stream_file(const std::string&) { return false; }

// The volume's serial number and the file's index: the same under every name of the file.
FileIdentity file_identity(File file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle_of(file), &info)) return {};
    const std::uint64_t index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return {info.dwVolumeSerialNumber, index, true};
}

// Opened without access to the file's data, which no sharing refuses.
FileIdentity path_identity(const char* path) {
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    const FileIdentity identity = file_identity(file_of(handle));
    CloseHandle(handle);
    return identity;
}

// The sharing that open_file asks for is the lock: a second writer is refused when it opens.
ErrorCode lock_file(File, FileLock) { return 0; }

const ErrorCode kFileInUse = ERROR_SHARING_VIOLATION;

IoResult read_file(File file, std::span<char> into) {
    const DWORD wanted = static_cast<DWORD>(std::min(into.size(), kMaxTransfer));
    DWORD got = 0;
    if (!ReadFile(handle_of(file), into.data(), wanted, &got, nullptr)) {
        const DWORD error = GetLastError();
        // The writer of a pipe has closed it: that is the end of the data, not a failure.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {0, 0};
        return {0, error};
    }
    return {got, 0};
}

ErrorCode write_file(File file, std::span<const char> bytes, std::size_t* taken) {
    std::size_t done = 0;
    ErrorCode error = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min(bytes.size() - done, kMaxTransfer));
        DWORD written = 0;
        const BOOL ok = WriteFile(handle_of(file), bytes.data() + done, chunk, &written, nullptr);
        done += written;
        if (!ok) {
            error = GetLastError();
            break;
        }
        // A write that takes nothing and reports no error would repeat for ever.
        if (written == 0) {
            error = ERROR_WRITE_FAULT;
            break;
        }
    }
    if (taken != nullptr) *taken = done;
    return error;
}

ErrorCode set_end_of_file(File file) {
    // A pipe, a console or a device has no end to set: nothing lies behind the position.
    if (!is_disk_file(file)) return 0;
    return SetEndOfFile(handle_of(file)) ? 0 : GetLastError();
}

ErrorCode cut_file(File file, std::uint64_t length) {
    if (!is_disk_file(file)) return 0;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFilePointerEx(handle_of(file), at, nullptr, FILE_BEGIN)) return GetLastError();
    return SetEndOfFile(handle_of(file)) ? 0 : GetLastError();
}

// Not offered on Windows: the reservation is made where it was measured to help, on Linux's
// file systems.
bool reserve_file_space(File, std::uint64_t, std::uint64_t) { return false; }

void release_reserved_space(File) {}

ErrorCode close_file(File file) { return CloseHandle(handle_of(file)) ? 0 : GetLastError(); }

std::uint64_t file_length(File file) {
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(handle_of(file), &length) || length.QuadPart < 0) return 0;
    return static_cast<std::uint64_t>(length.QuadPart);
}

File duplicate_file(File file) {
    HANDLE copy = nullptr;
    const HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, handle_of(file), self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return {};
    return file_of(copy);
}

std::string full_path_name(std::string_view name) {
    const std::string terminated(name);
    char buffer[kFullPathBuffer];
    // The result is the length without the NUL when it fits, else the size the buffer would need.
    const DWORD length = GetFullPathNameA(terminated.c_str(), kFullPathBuffer, buffer, nullptr);
    if (length == 0 || length >= kFullPathBuffer) return {};
    return std::string(buffer, length);
}

bool append_to_file(const char* path, std::string_view bytes) {
    // Append access puts every write at the end of the file as it is at that moment, also when
    // another process appends too; others may keep the file open for reading or writing, as
    // they may with the C runtime's append streams.
    HANDLE handle = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool written = write_file(file_of(handle), bytes) == 0;
    return CloseHandle(handle) && written;
}

}  // namespace platform
