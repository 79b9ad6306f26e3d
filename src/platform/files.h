// Files through the operating system: the narrow seam the run environment uses to
// connect, read, write, end and close the program's files. No OS type crosses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/error_code.h"

namespace platform {

// An open file. `value` is the backend's handle or descriptor; -1 means none.
struct File {
    std::intptr_t value = -1;
    bool valid() const { return value != -1; }
};

// WriteOnly is for a file that is no disk file and is only written (a pipe, a device): opened
// for reading as well, a pipe would have the program as its own reader.
enum class Access { ReadWrite, ReadOnly, WriteOnly };
// What other processes may do with the file while this one has it open.
enum class Sharing { OthersRead, OthersReadWrite };
// OpenExisting: the file must exist. OpenAlways: open it, or create it empty. Neither empties a file.
enum class Creation { OpenExisting, OpenAlways };

// The meaning of a refused request, as far as the connection rules need it.
enum class Refusal {
    None,
    NotFound,          // the file or a directory on its path does not exist
    AccessDenied,      // no permission; also a directory given as a file
    WriteProtected,    // read-only medium
    SharingViolation,  // another process holds the file in a way that excludes this request
    BadName,           // invalid, malformed or too long name
    NoDevice,          // no such drive or device
    TooManyFiles,      // the process or system is out of file handles
    Other,
};

Refusal classify_error(ErrorCode code);

struct OpenResult {
    File file;
    ErrorCode error = 0;
};

// Opens `path` with the given access, sharing and creation rule. A directory is refused
// with an access-denied code on every platform.
OpenResult open_file(const std::string& path, Access access, Sharing sharing, Creation creation);

// True for a regular file on a disk (as opposed to a pipe, a terminal or a device).
bool is_disk_file(File file);

// True when `path` names an existing file that is neither a regular file nor a directory (a
// FIFO, a device, a socket; symbolic links followed), which is then opened only in the one
// direction it is used. Always false where the system's sharing rules keep such a file apart
// (Windows).
bool names_stream_file(const std::string& path);

// What tells two open files apart: device and file number (Windows: the volume's serial
// number and the file's index). `known` is false when the system does not tell.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t node = 0;
    bool known = false;
    bool same_as(const FileIdentity& other) const {
        return known && other.known && device == other.device && node == other.node;
    }
};
FileIdentity file_identity(File file);

// The identity of the file `path` names (symbolic links followed); not known when it does not
// exist. Plain system calls, no memory of its own on POSIX; on Windows the open that turns
// the name into the system's form takes the heap and the environment block's lock.
FileIdentity path_identity(const char* path);

// path_identity while a processor fault is handled: no memory from the heap and no lock, with
// the form of `path` that prepare_path_for_fault made. Where the name needs that form
// (Windows), the identity of a name that was not prepared is not known.
FileIdentity path_identity_after_fault(const char* path);

// What a connected file asks of other processes that take the system's advisory locks.
enum class FileLock {
    Shared,     // others may read and take shared locks; no one else may take it for writing
    Exclusive,  // no one else may take it, for reading nor for writing
};

// Takes `lock` on an open disk file without waiting; it lasts until the file is closed. 0 when
// taken, and also when the file system takes no such locks (the file is then used without one,
// as where the system has none); kFileInUse when another process holds a lock that excludes
// it. A pipe, a terminal or a device is not locked. On Windows the sharing of open_file already
// does this, and nothing is taken.
ErrorCode lock_file(File file, FileLock lock);

// The code lock_file gives for a file that another process holds; classified as a sharing
// violation.
extern const ErrorCode kFileInUse;

struct IoResult {
    std::size_t bytes = 0;
    ErrorCode error = 0;
};

// Reads at most into.size() bytes at the current position. bytes == 0 with error == 0 is the end of the file.
IoResult read_file(File file, std::span<char> into);

// Writes all of `bytes` at the current position (retrying partial writes); 0 or the error code.
// `taken`, when given, receives how many of the bytes the file took, also when it then
// refused the rest (a full disk, a file-size limit).
ErrorCode write_file(File file, std::span<const char> bytes, std::size_t* taken = nullptr);

// Sets the end of the file at its current position; 0 or the error code.
ErrorCode set_end_of_file(File file);

// Ends a disk file behind its first `length` bytes and moves the position there. Cutting
// never needs room on the medium. A pipe, a terminal or a device is left as it is.
ErrorCode cut_file(File file, std::uint64_t length);

// Reserves room on the medium for the bytes [offset, offset + length) of a disk file without
// changing its length or its bytes, so that the writes there need not find their room one by
// one. False where the file or its file system has no such reservation (a pipe, a device,
// Windows) or refuses it (a full medium): writes then find their room as they go.
bool reserve_file_space(File file, std::uint64_t offset, std::uint64_t length);

// Gives back the room reserved behind the end of a disk file; its length and bytes stay.
// Plain system calls, no memory: also for the close after a processor fault.
void release_reserved_space(File file);

ErrorCode close_file(File file);

// The length of a disk file in bytes; 0 when the system cannot tell.
std::uint64_t file_length(File file);

// A second handle of the same open file, with the same position and the same locks, for
// reading it on another thread; closing it leaves the first open. Invalid when refused.
File duplicate_file(File file);

// The full path name of `name` resolved against the current directory. The file need not
// exist. Empty when the platform cannot resolve it.
std::string full_path_name(std::string_view name);

// Appends `bytes` to the file at `path` (created when missing), opening and closing it for
// this one call. False when the file cannot be opened or written; a pipe without a reader is
// not waited for and counts as a file that cannot be opened. Needs no memory of its own.
bool append_to_file(const char* path, std::string_view bytes);
inline bool append_to_file(const std::string& path, std::string_view bytes) { return append_to_file(path.c_str(), bytes); }

// Makes the file name `path` ready, now, for the opens made while a processor fault is handled
// (append_to_file_after_fault, redirect_standard_error_after_fault): whatever the system's open
// needs of the heap or of its locks to turn the name into the form it opens by is done here.
// Call it at the start of the run, before a fault is possible, for each name such an open may
// get; the name is resolved against the current directory as it is now. POSIX opens by the
// name itself with a plain system call and needs nothing made ready.
void prepare_path_for_fault(const char* path);

// append_to_file while a processor fault is handled: no memory from the heap and no lock, with
// the form of `path` that prepare_path_for_fault made. Where the name needs that form (Windows),
// a name that was not prepared is not opened (false).
bool append_to_file_after_fault(const char* path, std::string_view bytes);

}  // namespace platform
