/*
 * Checks the platform's file functions against real files, directories, links, pipes, FIFOs and
 * devices. Most tests build their objects in a temporary directory of their own, act through a
 * `platform::File`, and read the result back by path with a separate helper, so a wrong position
 * or length shows in the bytes. Errors are compared as errno values or by the `Refusal` they are
 * classified as. Steps within a test often depend on the file position left by the step before, so
 * their order matters.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/files.h"
#include "support/units_fixture.h"

namespace {

using platform::Access;
using platform::Creation;
using platform::Refusal;
using platform::Sharing;
using units_test::InDirectory;
using units_test::read_file;
using units_test::TempDir;
using units_test::write_file;

// Platform errors are expected to carry the errno value unchanged; the cast only gives both sides
// of a comparison the same type.
platform::ErrorCode code(int error) { return static_cast<platform::ErrorCode>(error); }

// The descriptor the next open would get: it shows whether an open left one behind.
int next_descriptor() {
    // POSIX hands out the lowest free number, so a descriptor left open below this one pushes the
    // result up.
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    // Already closed: the number is good for comparing, not for use.
    return fd;
}

// Several errno values share one meaning, and those without a meaning of their own, such as EIO,
// ENOSPC and ELOOP, come out as `Other`.
TEST(PosixFiles, ErrorCodesAreClassifiedByMeaning) {
    const struct {
        int error;
        Refusal refusal;
    } cases[] = {
        {0, Refusal::None},
        {ENOENT, Refusal::NotFound},          {ENOTDIR, Refusal::NotFound},
        {EACCES, Refusal::AccessDenied},      {EPERM, Refusal::AccessDenied},
        {EISDIR, Refusal::AccessDenied},      {EROFS, Refusal::WriteProtected},
        {ETXTBSY, Refusal::SharingViolation}, {ENAMETOOLONG, Refusal::BadName},
        {EINVAL, Refusal::BadName},           {EILSEQ, Refusal::BadName},
        {ENXIO, Refusal::NoDevice},           {ENODEV, Refusal::NoDevice},
        {EMFILE, Refusal::TooManyFiles},      {ENFILE, Refusal::TooManyFiles},
        {EIO, Refusal::Other},                {ENOSPC, Refusal::Other},
        {ELOOP, Refusal::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::classify_error(code(c.error)), c.refusal) << c.error;
}

TEST(PosixFiles, CreationRulesNeverEmptyAFile) {
    TempDir dir;
    const std::string missing = dir.file("missing");
    // The refusal must leave no trace: OpenExisting reports ENOENT and the path still does not
    // exist afterwards, which the next open relies on.
    const auto refused = platform::open_file(missing, Access::ReadWrite, Sharing::OthersRead, Creation::OpenExisting);
    EXPECT_FALSE(refused.file.valid());
    EXPECT_EQ(refused.error, code(ENOENT));
    EXPECT_FALSE(units_test::fs::exists(missing));

    // The same missing path, now with OpenAlways, yields an empty regular file.
    const auto created = platform::open_file(missing, Access::ReadWrite, Sharing::OthersRead, Creation::OpenAlways);
    ASSERT_TRUE(created.file.valid());
    EXPECT_EQ(platform::close_file(created.file), 0u);
    EXPECT_TRUE(units_test::fs::is_regular_file(missing));
    EXPECT_EQ(units_test::fs::file_size(missing), 0u);

    const std::string old = dir.file("old");
    write_file(old, "old content\n");
    // All four combinations must find and leave the old content; OpenAlways creates what is
    // missing but does not truncate what is there.
    for (Access access : {Access::ReadWrite, Access::ReadOnly}) {
        for (Creation creation : {Creation::OpenExisting, Creation::OpenAlways}) {
            const auto opened = platform::open_file(old, access, Sharing::OthersRead, creation);
            ASSERT_TRUE(opened.file.valid());
            // Descriptors of the run's files do not leak into programs it might start.
            EXPECT_TRUE(::fcntl(static_cast<int>(opened.file.value), F_GETFD) & FD_CLOEXEC);
            EXPECT_EQ(platform::close_file(opened.file), 0u);
            EXPECT_EQ(read_file(old), "old content\n");
        }
    }
}

// A plain POSIX open of a directory for reading succeeds, so the read-only cases need a refusal
// beyond what open itself gives. That is also where a descriptor could be left behind, hence the
// comparison of descriptor numbers around the loop.
TEST(PosixFiles, ADirectoryIsRefusedAsAccessDeniedOnEveryPath) {
    TempDir dir;
    const int before = next_descriptor();
    for (Access access : {Access::ReadWrite, Access::ReadOnly}) {
        for (Creation creation : {Creation::OpenExisting, Creation::OpenAlways}) {
            const auto opened = platform::open_file(dir.path().string(), access, Sharing::OthersRead, creation);
            EXPECT_FALSE(opened.file.valid());
            EXPECT_EQ(platform::classify_error(opened.error), Refusal::AccessDenied);
        }
    }
    EXPECT_EQ(next_descriptor(), before) << "a refused directory left its descriptor open";
}

// One position is shared by all the calls. Reading 4 bytes moves it to 4, writing "ab" replaces
// bytes 4 and 5 and moves it to 6, and setting the end there cuts the ten bytes to "0123ab".
TEST(PosixFiles, ReadWriteAndEndWorkAtTheCurrentPosition) {
    TempDir dir;
    const std::string path = dir.file("f");
    write_file(path, "0123456789");
    const auto opened = platform::open_file(path, Access::ReadWrite, Sharing::OthersRead, Creation::OpenExisting);
    ASSERT_TRUE(opened.file.valid());
    EXPECT_TRUE(platform::is_disk_file(opened.file));

    char block[4];
    auto got = platform::read_file(opened.file, block);
    EXPECT_EQ(got.error, 0u);
    ASSERT_EQ(got.bytes, 4u);
    EXPECT_EQ(std::string(block, 4), "0123");

    EXPECT_EQ(platform::write_file(opened.file, std::string_view("ab")), 0u);
    EXPECT_EQ(read_file(path), "0123ab6789");
    EXPECT_EQ(platform::set_end_of_file(opened.file), 0u);
    EXPECT_EQ(read_file(path), "0123ab");
    // A file that already ends at the position stays as it is.
    EXPECT_EQ(platform::set_end_of_file(opened.file), 0u);
    EXPECT_EQ(read_file(path), "0123ab");

    // The position is 6 and so is the size: the end of the file is reported as zero bytes with no
    // error.
    got = platform::read_file(opened.file, block);
    EXPECT_EQ(got.bytes, 0u) << "end of the file";
    EXPECT_EQ(got.error, 0u);
    EXPECT_EQ(platform::close_file(opened.file), 0u);
    // Nothing may open a descriptor between the two closes, or the number could be in use again
    // and the second close would succeed on the wrong file.
    EXPECT_NE(platform::close_file(opened.file), 0u) << "closing twice is refused";
}

// After the write the position is 12 and the cut leaves 4 bytes. Had the position stayed at 12,
// the following "X" would make a file of 13 bytes with eight zeros in the gap; "abcdX" proves that
// it moved to 4.
TEST(PosixFiles, ACutEndsTheFileAndMovesThePositionThere) {
    TempDir dir;
    const std::string path = dir.file("f");
    write_file(path, "0123456789");
    const auto opened = platform::open_file(path, Access::ReadWrite, Sharing::OthersRead, Creation::OpenExisting);
    ASSERT_TRUE(opened.file.valid());
    // 99 is a value the call would not produce, so the expected count must have been stored by it.
    std::size_t taken = 99;
    EXPECT_EQ(platform::write_file(opened.file, std::string_view("abcdefghijkl"), &taken), 0u);
    EXPECT_EQ(taken, 12u);
    EXPECT_EQ(platform::cut_file(opened.file, 4), 0u);
    EXPECT_EQ(read_file(path), "abcd");
    EXPECT_EQ(platform::write_file(opened.file, std::string_view("X")), 0u);
    EXPECT_EQ(read_file(path), "abcdX") << "written at the cut";
    EXPECT_EQ(platform::close_file(opened.file), 0u);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_EQ(platform::cut_file(platform::File{fds[1]}, 0), 0u) << "a pipe is left as it is";
    platform::close_file(platform::File{fds[0]});
    platform::close_file(platform::File{fds[1]});
}

// Setting the end of something that has none counts as success, so callers can treat all outputs
// alike.
TEST(PosixFiles, PipesAndDevicesAreNoDiskFilesAndHaveNoEndToSet) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const platform::File reader{fds[0]};
    const platform::File writer{fds[1]};
    EXPECT_FALSE(platform::is_disk_file(writer));
    EXPECT_EQ(platform::set_end_of_file(writer), 0u);

    // Everything of a write larger than the pipe's capacity arrives.
    const std::string big(1 << 20, 'x');
    std::string received;
    // The reader must run alongside the write: 1 MiB does not fit into a pipe of the usual
    // capacity, and a blocking write with nobody reading would never return.
    std::thread drain([&] {
        char block[65536];
        for (;;) {
            const auto got = platform::read_file(reader, block);
            // Zero bytes means that the last write end is closed, or that reading failed; either
            // way no more will come.
            if (got.bytes == 0) break;
            received.append(block, got.bytes);
        }
    });
    EXPECT_EQ(platform::write_file(writer, big), 0u);
    // This close is what ends the drain loop, so it must come before the join. `received` is
    // examined after the join, when no other thread touches it.
    platform::close_file(writer);
    drain.join();
    platform::close_file(reader);
    EXPECT_EQ(received.size(), big.size());

    const auto null = platform::open_file("/dev/null", Access::ReadWrite, Sharing::OthersRead, Creation::OpenExisting);
    ASSERT_TRUE(null.file.valid());
    EXPECT_FALSE(platform::is_disk_file(null.file));
    EXPECT_EQ(platform::set_end_of_file(null.file), 0u);
    platform::close_file(null.file);
}

// /dev/full fails each write with ENOSPC, which makes a full disk testable. The count must drop
// from 99 to 0, as no byte was taken.
TEST(PosixFiles, AFullDeviceRefusesTheWrite) {
    const auto full = platform::open_file("/dev/full", Access::ReadWrite, Sharing::OthersRead, Creation::OpenExisting);
    if (!full.file.valid()) GTEST_SKIP() << "/dev/full is not available here";
    std::size_t taken = 99;
    EXPECT_EQ(platform::write_file(full.file, std::string_view("record\r\n"), &taken), code(ENOSPC));
    EXPECT_EQ(taken, 0u);
    platform::close_file(full.file);
}

// Names are folded as text, without asking the file system: "./sub/../MESH" works although no
// "sub" exists, and the link "MESH" does not turn into its target. An empty name stays empty
// instead of becoming the current directory.
TEST(PosixFiles, FullPathNamesAreLexicalAndKeepSymbolicLinks) {
    TempDir dir;
    InDirectory here(dir.path());
    // Asked of the system rather than taken from `dir`, because the two spellings differ when the
    // temporary directory is reached through a link.
    const std::string cwd = units_test::fs::current_path().string();
    units_test::fs::create_symlink("/dev/full", "MESH");

    const struct {
        const char* name;
        std::string full;
    } cases[] = {
        {"MESH", cwd + "/MESH"},  // a link to a device is still named as given
        {"mesh_export.txt", cwd + "/mesh_export.txt"},
        {"./sub/../MESH", cwd + "/MESH"},
        {"//", "/"},  // the root, where the library keeps a path of separators only as it stands
        {"sub//deeper/./x", cwd + "/sub/deeper/x"},
        {"/abs/a/../b", "/abs/b"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::full_path_name(c.name), c.full) << c.name;
}

// The names folded exactly as the library's lexical normal form folds them, trailing
// separators, dots at the end and ".." at the root included.
TEST(PosixFiles, FullPathNamesFoldAsTheLexicalNormalForm) {
    TempDir dir;
    InDirectory here(dir.path());
    const units_test::fs::path cwd = units_test::fs::current_path();
    const char* const names[] = {
        "MESH",  "a/",      "a/.",        "a/..",     "a/b/..",   "a/b/../",   "./",      ".",        "..",
        "../..", "../../..", "a//b///c",  "a/./b/./", "/",        "/a//b",     "///a//",  "/..",      "/../a",
        "/a/..", "/a/../",  "/a/b/../..", "/a/./.",   "/./a/b/.", "x/../../y", "a/...",   "a/..b/.c", ".hidden/",
    };
    for (const char* name : names) {
        units_test::fs::path path(name);
        // The expected value is built from an absolute path, so ".." may fold into the current
        // directory as well. With /t as that directory, "a/.." becomes /t/a/.. and folds to "/t/",
        // trailing separator included.
        if (path.is_relative()) path = cwd / path;
        EXPECT_EQ(platform::full_path_name(name), path.lexically_normal().string()) << name;
    }
}

// The second call adds behind the first one's bytes. The file is created when missing, but its
// directory is not, and a directory as the target is refused.
TEST(PosixFiles, AppendAddsToTheEndAndCreatesTheFile) {
    TempDir dir;
    const std::string log = dir.file("log");
    EXPECT_TRUE(platform::append_to_file(log, "first\r\n"));
    EXPECT_TRUE(platform::append_to_file(log, "second\r\n"));
    EXPECT_EQ(read_file(log), "first\r\nsecond\r\n");
    EXPECT_FALSE(platform::append_to_file(dir.file("missing/log"), "x"));
    EXPECT_FALSE(platform::append_to_file(dir.path().string(), "x"));
}

// Links are followed, so the answer is that of the target: true through "to-fifo", false through
// "to-plain". A missing path is no stream either.
TEST(PosixFiles, StreamFilesAreTheExistingFilesThatAreNeitherRegularNorDirectories) {
    TempDir dir;
    write_file(dir.file("plain"), "x");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    units_test::fs::create_symlink(dir.file("fifo"), dir.file("to-fifo"));
    units_test::fs::create_symlink(dir.file("plain"), dir.file("to-plain"));
    const struct {
        std::string path;
        bool stream;
    } cases[] = {
        {dir.file("plain"), false}, {dir.file("to-plain"), false}, {dir.path().string(), false},
        {dir.file("missing"), false}, {dir.file("fifo"), true}, {dir.file("to-fifo"), true},
        {"/dev/null", true},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::names_stream_file(c.path), c.stream) << c.path;
}

// "other" holds the same byte as "one", so identity cannot come from content; a hard link and a
// symbolic link both lead to the same file and must match.
TEST(PosixFiles, AFileHasOneIdentityUnderEveryName) {
    TempDir dir;
    write_file(dir.file("one"), "1");
    write_file(dir.file("other"), "1");
    units_test::fs::create_hard_link(dir.file("one"), dir.file("hard"));
    units_test::fs::create_symlink(dir.file("one"), dir.file("soft"));
    // The identity is returned by value after the close, so comparing two of them needs no open
    // file.
    auto identity = [&](const char* name) {
        const auto opened = platform::open_file(dir.file(name), Access::ReadOnly, Sharing::OthersRead, Creation::OpenExisting);
        const platform::FileIdentity id = platform::file_identity(opened.file);
        platform::close_file(opened.file);
        return id;
    };
    const platform::FileIdentity one = identity("one");
    EXPECT_TRUE(one.known);
    EXPECT_TRUE(one.same_as(identity("hard")));
    EXPECT_TRUE(one.same_as(identity("soft")));
    EXPECT_FALSE(one.same_as(identity("other")));
    // A default-constructed identity must not match a real file.
    EXPECT_FALSE(one.same_as(platform::FileIdentity{}));
}

// An identity taken from a path must be comparable with one taken from a descriptor. A missing
// path gives an identity marked unknown rather than an error.
TEST(PosixFiles, PathIdentityIsTheOpenFilesAndFollowsLinks) {
    TempDir dir;
    write_file(dir.file("one"), "1");
    units_test::fs::create_symlink(dir.file("one"), dir.file("soft"));
    const auto opened = platform::open_file(dir.file("one"), Access::ReadOnly, Sharing::OthersRead, Creation::OpenExisting);
    const platform::FileIdentity open_one = platform::file_identity(opened.file);
    platform::close_file(opened.file);
    EXPECT_TRUE(platform::path_identity(dir.file("one").c_str()).same_as(open_one));
    EXPECT_TRUE(platform::path_identity(dir.file("soft").c_str()).same_as(open_one));
    EXPECT_FALSE(platform::path_identity(dir.file("missing").c_str()).known);
}

// Locks belong to each open of the file: two opens in one process exclude each other as two
// processes would, and closing the holder lets go of its lock.
TEST(PosixFiles, LocksExcludeWritersAndLetReadersShare) {
    using platform::FileLock;
    TempDir dir;
    write_file(dir.file("f"), "x");
    // Each call makes an open of its own, which is what lets two locks in this one process
    // conflict.
    auto open_one = [&] {
        return platform::open_file(dir.file("f"), Access::ReadWrite, Sharing::OthersRead, Creation::OpenExisting).file;
    };
    const struct {
        FileLock first;
        FileLock second;
        bool second_taken;
    } cases[] = {
        {FileLock::Shared, FileLock::Shared, true},
        {FileLock::Shared, FileLock::Exclusive, false},
        {FileLock::Exclusive, FileLock::Shared, false},
        {FileLock::Exclusive, FileLock::Exclusive, false},
    };
    // For Shared then Exclusive, `other` is refused with kFileInUse, and after `holder` is closed
    // it gets the exclusive lock. In the Shared then Shared case the last call turns the shared
    // lock `other` already has into an exclusive one, which works only once the other share is
    // gone.
    for (const auto& c : cases) {
        const platform::File holder = open_one();
        const platform::File other = open_one();
        EXPECT_EQ(platform::lock_file(holder, c.first), 0u);
        EXPECT_EQ(platform::lock_file(other, c.second), c.second_taken ? 0u : platform::kFileInUse);
        platform::close_file(holder);
        EXPECT_EQ(platform::lock_file(other, FileLock::Exclusive), 0u) << "the holder's close let go of its lock";
        platform::close_file(other);
    }
    // A lock conflict has an error code of its own but is classified like ETXTBSY above, so
    // callers handle both in one place.
    EXPECT_EQ(platform::classify_error(platform::kFileInUse), Refusal::SharingViolation);
}

// Locking a pipe reports success, so a caller need not tell pipes from files first.
TEST(PosixFiles, APipeIsNotLocked) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_EQ(platform::lock_file(platform::File{ends[1]}, platform::FileLock::Exclusive), 0u);
    EXPECT_EQ(platform::lock_file(platform::File{ends[1]}, platform::FileLock::Exclusive), 0u);
    ::close(ends[0]);
    ::close(ends[1]);
}

// A FIFO without a reader is not waited for; with one, the bytes reach it.
TEST(PosixFiles, AppendToAFifoNeedsItsReader) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // An ordinary open for writing would block until a reader appears and hang the test here;
    // false shows that the append gave up instead.
    EXPECT_FALSE(platform::append_to_file(fifo, "lost\r\n"));

    // O_NONBLOCK lets the reading end open without a writer. It has to be open before the append,
    // which then finds its reader.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(platform::append_to_file(fifo, "kept\r\n"));
    // Six bytes arrive in a zeroed buffer of 16, so the string built from it is terminated.
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 6);
    EXPECT_EQ(std::string(got), "kept\r\n");
    ::close(reader);
}

}  // namespace
