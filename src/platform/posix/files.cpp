// Files through POSIX descriptors. The descriptor travels in File::value.
#include "platform/files.h"
#include "platform/posix/append.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace platform {
namespace {

int fd_of(File file) { return static_cast<int>(file.value); }

ErrorCode last_error() { return static_cast<ErrorCode>(errno); }

bool is_regular(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Refusal classify_error(ErrorCode code) {
    switch (code) {
        case 0: return Refusal::None;
        case ENOENT:
        case ENOTDIR: return Refusal::NotFound;
        case EACCES:
        case EPERM:
        case EISDIR: return Refusal::AccessDenied;
        case EROFS: return Refusal::WriteProtected;
        case ETXTBSY:
        case EBUSY: return Refusal::SharingViolation;
        case ENAMETOOLONG:
        case EINVAL:
        case EILSEQ: return Refusal::BadName;
        case ENXIO:
        case ENODEV: return Refusal::NoDevice;
        case EMFILE:
        case ENFILE: return Refusal::TooManyFiles;
        default: return Refusal::Other;
    }
}

// POSIX has no mandatory sharing modes: `Sharing` asks for nothing here, and the connection
// takes its advisory lock through lock_file.
OpenResult open_file(const std::string& path, Access access, Sharing, Creation creation) {
    const int direction = access == Access::ReadWrite ? O_RDWR : access == Access::WriteOnly ? O_WRONLY : O_RDONLY;
    int flags = O_CLOEXEC | O_NOCTTY | direction;
    if (creation == Creation::OpenAlways) flags |= O_CREAT;  // never O_TRUNC: an existing file keeps its bytes
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {File{}, last_error()};

    // A directory opens for reading on POSIX; it is refused as it is for writing.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return {File{}, static_cast<ErrorCode>(EISDIR)};
    }
    return {File{fd}, 0};
}

bool is_disk_file(File file) { return is_regular(fd_of(file)); }

bool names_stream_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

FileIdentity file_identity(File file) {
    struct stat st {};
    if (::fstat(fd_of(file), &st) != 0) return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

FileIdentity path_identity(const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0) return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

FileIdentity path_identity_after_fault(const char* path) { return path_identity(path); }

const ErrorCode kFileInUse = EBUSY;

namespace {

// The file system keeps no locks of this kind (a network mount without a lock service, some
// FUSE file systems; EINVAL from a system that has no open-file-description locks).
bool takes_no_locks(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL; }

// flock locks belong to the open file description as well; taken where the system has no
// open-file-description locks.
ErrorCode flock_file(int fd, FileLock lock) {
    int rc;
    do {
        rc = ::flock(fd, (lock == FileLock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return 0;
    const int error = errno;
    if (error == EWOULDBLOCK) return kFileInUse;
    return takes_no_locks(error) ? 0 : static_cast<ErrorCode>(error);
}

}  // namespace

// An open-file-description lock belongs to this descriptor alone: neither another thread nor
// closing another descriptor of the same file lets go of it, unlike a process's record lock,
// and it covers the whole file, also as it grows.
ErrorCode lock_file(File file, FileLock lock) {
    const int fd = fd_of(file);
    if (!is_regular(fd)) return 0;
#if defined(F_OFD_SETLK)
    struct flock whole {};
    whole.l_type = lock == FileLock::Exclusive ? F_WRLCK : F_RDLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;
    int rc;
    do {
        rc = ::fcntl(fd, F_OFD_SETLK, &whole);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return 0;
    const int error = errno;
    if (error == EAGAIN || error == EACCES) return kFileInUse;
    if (error == EINVAL) return flock_file(fd, lock);
    return takes_no_locks(error) ? 0 : static_cast<ErrorCode>(error);
#else
    return flock_file(fd, lock);
#endif
}

IoResult read_file(File file, std::span<char> into) {
    for (;;) {
        const ssize_t n = ::read(fd_of(file), into.data(), into.size());
        if (n >= 0) return {static_cast<std::size_t>(n), 0};
        if (errno != EINTR) return {0, last_error()};
    }
}

ErrorCode write_file(File file, std::span<const char> bytes, std::size_t* taken) {
    std::size_t done = 0;
    ErrorCode error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_of(file), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = last_error();
            break;
        }
        // A write that takes nothing would repeat forever.
        if (n == 0) {
            error = static_cast<ErrorCode>(EIO);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (taken != nullptr) *taken = done;
    return error;
}

ErrorCode set_end_of_file(File file) {
    const int fd = fd_of(file);
    // A pipe, a terminal or a device has no end to set: nothing behind the position to cut off.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return last_error();
    if (!S_ISREG(st.st_mode)) return 0;
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0) return last_error();
    // Already ending there (a new file, say): nothing to cut, and a file system that treats
    // a cut to zero as a rewrite in place (ext4 flushes such a file when it is closed) is
    // not made to.
    if (st.st_size == position) return 0;
    int rc;
    do {
        rc = ::ftruncate(fd, position);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : last_error();
}

ErrorCode cut_file(File file, std::uint64_t length) {
    const int fd = fd_of(file);
    if (!is_regular(fd)) return 0;
    const auto at = static_cast<off_t>(length);
    int rc;
    do {
        rc = ::ftruncate(fd, at);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return last_error();
    return ::lseek(fd, at, SEEK_SET) < 0 ? last_error() : 0;
}

bool reserve_file_space(File file, std::uint64_t offset, std::uint64_t length) {
#if defined(__linux__)
    int rc;
    do {
        rc = ::fallocate(fd_of(file), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
#else
    (void)file, (void)offset, (void)length;
    return false;
#endif
}

void release_reserved_space(File file) {
    // A cut at the file's own length keeps every byte and frees the blocks behind it.
    const int fd = fd_of(file);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    int rc;
    do {
        rc = ::ftruncate(fd, st.st_size);
    } while (rc != 0 && errno == EINTR);
}

ErrorCode close_file(File file) {
    // On Linux the descriptor is gone even when close reports EINTR; retrying could close another file.
    if (::close(fd_of(file)) != 0 && errno != EINTR) return last_error();
    return 0;
}

std::uint64_t file_length(File file) {
    struct stat st {};
    if (::fstat(fd_of(file), &st) != 0 || st.st_size < 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

File duplicate_file(File file) {
    const int fd = ::fcntl(fd_of(file), F_DUPFD_CLOEXEC, 0);
    return {fd < 0 ? -1 : fd};
}

namespace {

// The current directory, empty when the system cannot give it.
std::string current_directory() {
    std::string area(256, '\0');
    for (;;) {
        if (::getcwd(area.data(), area.size()) != nullptr) {
            area.resize(std::strlen(area.c_str()));
            return area;
        }
        if (errno != ERANGE) return {};
        area.resize(area.size() * 2);
    }
}

// The lexical normal form of an absolute path, as std::filesystem's lexically_normal gives it:
// one separator between names, "." dropped, ".." taking the name before it (or nothing at the
// root), and a trailing separator where the path ended in one, in "." or in "..". By hand, so
// that the static program carries none of the library's file system code and the locales and
// streams it brings (about a megabyte of the image, the address space every start needs).
std::string normal_absolute_path(std::string_view path) {
    std::vector<std::string_view> names;
    const bool ends_with_separator = path.ends_with('/');
    bool trailing = false;
    while (!path.empty()) {
        const std::size_t end = std::min(path.find('/'), path.size());
        const std::string_view name = path.substr(0, end);
        path.remove_prefix(std::min(end + 1, path.size()));
        if (name.empty()) continue;
        trailing = name == "." || name == "..";
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (name != ".") {
            names.push_back(name);
        }
    }
    if (ends_with_separator) trailing = true;
    std::string normal = "/";
    for (const std::string_view name : names) (normal += name) += '/';
    if (!names.empty() && !trailing) normal.pop_back();
    return normal;
}

}  // namespace

// Lexical, like the name resolution of a Windows full path: "." and ".." are folded and symbolic
// links are never followed, so a name is reported as the user gave it relative to the directory.
std::string full_path_name(std::string_view name) {
    if (name.empty()) return {};
    try {
        if (name.front() == '/') return normal_absolute_path(name);
        const std::string directory = current_directory();
        if (directory.empty() || directory.front() != '/') return {};
        return normal_absolute_path(directory + '/' + std::string(name));
    } catch (const std::bad_alloc&) {
        return {};
    }
}

int open_for_appending(const char* path) {
    // Without O_NONBLOCK, opening a FIFO that nobody reads would wait for a reader for ever.
    int fd;
    do {
        fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // Written like any other file from here on: a reader that is slow is waited for.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool append_to_file(const char* path, std::string_view bytes) {
    const int fd = open_for_appending(path);
    if (fd < 0) return false;
    const bool written = write_file(File{fd}, bytes) == 0;
    const bool closed = close_file(File{fd}) == 0;
    return written && closed;
}

void prepare_path_for_fault(const char*) {}

// open(2), write(2) and close(2) need no memory and take no lock of the process.
bool append_to_file_after_fault(const char* path, std::string_view bytes) { return append_to_file(path, bytes); }

}  // namespace platform
