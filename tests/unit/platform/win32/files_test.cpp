// The Win32 files backend: creation rules, sharing, refusals and their meaning, full path
// names, and byte-exact reads and writes.
#include "platform/files.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using platform::Access;
using platform::Creation;
using platform::Refusal;
using platform::Sharing;

namespace {

// Gives each test an empty directory of its own and removes it afterwards, so that a test can
// count on a file being absent until it makes it. The static helpers go through the standard
// streams rather than the platform's functions, so what those functions write is checked by
// independent code.
class Win32Files : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name together keep test processes that run at the same time apart:
        // process 1234 running AnInvalidNameIsABadName gets
        // meshconv_w32f_1234_AnInvalidNameIsABadName.
        dir_ = fs::temp_directory_path() / ("meshconv_w32f_" + std::to_string(GetCurrentProcessId()) + "_" + info->name());
        // Process ids are reused, so a directory of the same name may be left from an earlier run;
        // its files would upset the tests that expect a name to be missing.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The calls that are given this error code report a failure there instead of throwing, so
        // a failed cleanup does not fail the test.
        std::error_code ignored;
        // Windows does not delete a file that has the read-only attribute. Adding the owner's
        // write permission clears the attribute before the removal.
        for (auto& entry : fs::recursive_directory_iterator(dir_, ignored))
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
        fs::remove_all(dir_, ignored);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Binary mode keeps the stream from turning "\n" into "\r\n". The stream is a temporary that
    // closes at the end of the statement, so the file is no longer held when a test opens it next.
    static void write_text(const std::string& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // Binary here too: in text mode "\r\n" would come back as "\n" and a byte 0x1A would end the
    // reading. A file that cannot be opened reads as an empty string.
    static std::string read_text(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir_;
};

// Owns the result of an open and closes a valid file at the end of the scope, also when a failed
// ASSERT leaves the test early. A test that closes the file itself must reset result.file, and an
// Opened must not be copied; otherwise the same handle is closed twice.
struct Opened {
    platform::OpenResult result;
    ~Opened() {
        if (result.file.valid()) platform::close_file(result.file);
    }
};

// The braces build the returned object in place, so there is no temporary whose destructor would
// close the handle before the caller gets it.
Opened open(const std::string& p, Access a, Sharing s, Creation c) { return {platform::open_file(p, a, s, c)}; }

// Needs no files, hence no fixture. Several system codes share one meaning: a missing file and a
// missing directory on the way to it both count as NotFound. Zero maps to None, so the code of a
// successful open can be classified like any other.
TEST(Win32FilesClassify, ErrorCodesMapToTheConnectionRefusals) {
    const struct {
        DWORD code;
        Refusal meaning;
    } cases[] = {
        {0, Refusal::None},
        {ERROR_FILE_NOT_FOUND, Refusal::NotFound},
        {ERROR_PATH_NOT_FOUND, Refusal::NotFound},
        {ERROR_ACCESS_DENIED, Refusal::AccessDenied},
        {ERROR_WRITE_PROTECT, Refusal::WriteProtected},
        {ERROR_SHARING_VIOLATION, Refusal::SharingViolation},
        {ERROR_INVALID_NAME, Refusal::BadName},
        {ERROR_BAD_PATHNAME, Refusal::BadName},
        {ERROR_FILENAME_EXCED_RANGE, Refusal::BadName},
        {ERROR_INVALID_DRIVE, Refusal::NoDevice},
        {ERROR_BAD_UNIT, Refusal::NoDevice},
        {ERROR_TOO_MANY_OPEN_FILES, Refusal::TooManyFiles},
        // Neighbours of the mapped codes and a lock conflict are other refusals.
        {ERROR_LOCK_VIOLATION, Refusal::Other},
        {ERROR_DISK_FULL, Refusal::Other},
        {ERROR_INVALID_HANDLE, Refusal::Other},
        {ERROR_NOT_READY, Refusal::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::classify_error(c.code), c.meaning) << c.code;
}

TEST_F(Win32Files, OpenExistingRefusesAMissingFileAndCreatesNothing) {
    const auto missing = path("mesh_export.txt");
    // Asks for write access too, so the refusal comes from the creation rule alone.
    Opened o = open(missing, Access::ReadWrite, Sharing::OthersRead, Creation::OpenExisting);
    EXPECT_FALSE(o.result.file.valid());
    EXPECT_EQ(platform::classify_error(o.result.error), Refusal::NotFound);
    EXPECT_FALSE(fs::exists(missing));

    // OpenAlways creates the file but not the directories above it, so even this rule can end in
    // NotFound.
    Opened in_missing_dir = open(path("no_dir\\MESH"), Access::ReadWrite, Sharing::OthersRead, Creation::OpenAlways);
    EXPECT_EQ(platform::classify_error(in_missing_dir.result.error), Refusal::NotFound);
}

TEST_F(Win32Files, OpenAlwaysCreatesAnEmptyFileAndNeitherRuleEmptiesOne) {
    const auto mesh = path("MESH");
    {
        // The inner scope closes the file before write_text below. While it is open, others may
        // only read it, and the stream's open for writing would be refused.
        Opened o = open(mesh, Access::ReadWrite, Sharing::OthersRead, Creation::OpenAlways);
        ASSERT_TRUE(o.result.file.valid()) << o.result.error;
        EXPECT_TRUE(platform::is_disk_file(o.result.file));
    }
    EXPECT_TRUE(fs::exists(mesh));
    EXPECT_EQ(fs::file_size(mesh), 0u);

    write_text(mesh, "old content\r\n");
    // Nothing is written through either handle, so content lost here could only have been lost by
    // the open itself. Each pass closes its file before the next one opens it.
    for (Creation rule : {Creation::OpenAlways, Creation::OpenExisting}) {
        Opened o = open(mesh, Access::ReadWrite, Sharing::OthersRead, rule);
        ASSERT_TRUE(o.result.file.valid());
    }
    EXPECT_EQ(read_text(mesh), "old content\r\n");
}

TEST_F(Win32Files, WritesAndEndOfFileWorkAtTheCurrentPosition) {
    const auto mesh = path("MESH");
    write_text(mesh, "0123456789 old content that must go\r\n");
    {
        Opened o = open(mesh, Access::ReadWrite, Sharing::OthersRead, Creation::OpenAlways);
        ASSERT_TRUE(o.result.file.valid());
        // The record is 7 bytes long and the old content 37. The write leaves the position at 7,
        // the cut there drops the other 30 bytes, and the next 7 bytes follow directly, which
        // makes 14. Without the cut, the old text from byte 14 on would still stand at the end.
        const std::string record = "ELEME\r\n";
        EXPECT_EQ(platform::write_file(o.result.file, record), 0u);
        EXPECT_EQ(platform::set_end_of_file(o.result.file), 0u);
        // A lone CR, a lone LF and a CR LF pair, so that a translation of either character would
        // show.
        EXPECT_EQ(platform::write_file(o.result.file, std::string_view("a\rb\nc\r\n")), 0u);
        EXPECT_EQ(platform::close_file(o.result.file), 0u);
        // The file is already closed; clearing it keeps the destructor from closing the handle
        // again.
        o.result.file = {};
    }
    // Bytes are written as given: no line-end translation.
    EXPECT_EQ(read_text(mesh), "ELEME\r\na\rb\nc\r\n");
}

TEST_F(Win32Files, ACutEndsTheFileAndMovesThePositionThere) {
    const auto mesh = path("MESH");
    write_text(mesh, "0123456789");
    {
        Opened o = open(mesh, Access::ReadWrite, Sharing::OthersRead, Creation::OpenAlways);
        ASSERT_TRUE(o.result.file.valid());
        // Starts at a value the write cannot give, so a count that was never stored would be
        // noticed.
        std::size_t taken = 99;
        EXPECT_EQ(platform::write_file(o.result.file, std::string_view("abcdefghijkl"), &taken), 0u);
        EXPECT_EQ(taken, 12u);
        // The write left the position at 12. The cut leaves "abcd" and must also bring the
        // position back to 4, so that "X" becomes the fifth byte. Had the position stayed at 12,
        // the file would grow to 13 bytes with a gap before the "X".
        EXPECT_EQ(platform::cut_file(o.result.file, 4), 0u);
        EXPECT_EQ(platform::write_file(o.result.file, std::string_view("X")), 0u);
        EXPECT_EQ(platform::close_file(o.result.file), 0u);
        o.result.file = {};
    }
    EXPECT_EQ(read_text(mesh), "abcdX");
}

TEST_F(Win32Files, ReadsDeliverTheBytesThenZeroAtTheEnd) {
    const auto input = path("mesh_export.txt");
    // The text is 16 bytes, an exact multiple of the 4-byte block, so no short block announces the
    // end and only a read of zero bytes does. Byte 0x1A, which text mode takes as the end of a
    // file, must come through as data.
    write_text(input, "2 3\r\nline\n\x1a tail");
    Opened o = open(input, Access::ReadWrite, Sharing::OthersRead, Creation::OpenExisting);
    ASSERT_TRUE(o.result.file.valid());
    std::string got;
    char block[4];
    while (true) {
        auto r = platform::read_file(o.result.file, block);
        // ASSERT rather than EXPECT: it leaves the test, so a read that keeps failing cannot keep
        // the loop going.
        ASSERT_EQ(r.error, 0u);
        if (r.bytes == 0) break;
        got.append(block, r.bytes);
    }
    EXPECT_EQ(got, "2 3\r\nline\n\x1a tail");
    // The end is a lasting state: reading there once more gives zero bytes again and no error.
    auto again = platform::read_file(o.result.file, block);
    EXPECT_EQ(again.bytes, 0u);
    EXPECT_EQ(again.error, 0u);
}

TEST_F(Win32Files, ADirectoryIsRefusedAsAccessDenied) {
    const auto mesh = path("MESH");
    fs::create_directory(mesh);
    // Windows refuses to open a directory as an ordinary file even for reading, so a retry with
    // ReadOnly does not help here.
    for (Access access : {Access::ReadWrite, Access::ReadOnly}) {
        Opened o = open(mesh, access, Sharing::OthersRead, Creation::OpenAlways);
        EXPECT_FALSE(o.result.file.valid());
        EXPECT_EQ(platform::classify_error(o.result.error), Refusal::AccessDenied);
    }
}

TEST_F(Win32Files, AnInvalidNameIsABadName) {
    // Windows allows neither "<" nor "|" in a file name.
    Opened o = open(path("a<b|c"), Access::ReadWrite, Sharing::OthersRead, Creation::OpenAlways);
    EXPECT_FALSE(o.result.file.valid());
    EXPECT_EQ(platform::classify_error(o.result.error), Refusal::BadName);
}

// A connected file lets others read it but not write it; the read-only retry with write
// sharing gets in beside a holder that lets others read.
TEST_F(Win32Files, AHeldFileRefusesWritersAndAdmitsTheReadOnlyRetry) {
    const auto mesh = path("MESH");
    write_text(mesh, "held\r\n");
    Opened holder = open(mesh, Access::ReadWrite, Sharing::OthersRead, Creation::OpenAlways);
    ASSERT_TRUE(holder.result.file.valid());

    // Windows checks sharing both ways: the new access must be allowed by the holder's sharing,
    // and the new sharing must allow the access the holder already has. This open fails both
    // checks, because each side writes and shares only reading.
    Opened writer = open(mesh, Access::ReadWrite, Sharing::OthersRead, Creation::OpenAlways);
    EXPECT_FALSE(writer.result.file.valid());
    EXPECT_EQ(platform::classify_error(writer.result.error), Refusal::SharingViolation);

    // Reading while not letting the holder write is refused too.
    Opened reader_no_write_sharing = open(mesh, Access::ReadOnly, Sharing::OthersRead, Creation::OpenAlways);
    EXPECT_EQ(platform::classify_error(reader_no_write_sharing.result.error), Refusal::SharingViolation);

    // Passes both checks: the holder lets others read, and this open lets the holder go on
    // writing.
    Opened reader = open(mesh, Access::ReadOnly, Sharing::OthersReadWrite, Creation::OpenAlways);
    ASSERT_TRUE(reader.result.file.valid()) << reader.result.error;
    char block[16];
    auto r = platform::read_file(reader.result.file, block);
    EXPECT_EQ(std::string(block, r.bytes), "held\r\n");
    // A read-only handle cannot write.
    EXPECT_NE(platform::write_file(reader.result.file, std::string_view("x")), 0u);
}

TEST_F(Win32Files, AFileHeldWithoutSharingRefusesEveryOpen) {
    const auto input = path("mesh_export.txt");
    write_text(input, "1 1\r\n");
    // A share mode of 0 admits no other open, whatever access and sharing it asks for. The call
    // goes to the system directly because the tests' Sharing values both let others read.
    HANDLE exclusive = CreateFileA(input.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    for (Access access : {Access::ReadWrite, Access::ReadOnly}) {
        for (Sharing sharing : {Sharing::OthersRead, Sharing::OthersReadWrite}) {
            Opened o = open(input, access, sharing, Creation::OpenExisting);
            EXPECT_EQ(platform::classify_error(o.result.error), Refusal::SharingViolation);
        }
    }
    // The handle has no owner object, so the checks in the loop are EXPECTs that let the test
    // reach this line. A file still open would keep TearDown from removing the directory.
    CloseHandle(exclusive);
}

TEST_F(Win32Files, TheReadOnlyAttributeRefusesWriteAccessOnly) {
    const auto mesh = path("MESH");
    write_text(mesh, "kept\r\n");
    ASSERT_TRUE(SetFileAttributesA(mesh.c_str(), FILE_ATTRIBUTE_READONLY));
    Opened writer = open(mesh, Access::ReadWrite, Sharing::OthersRead, Creation::OpenAlways);
    if (writer.result.file.valid()) {
        // Wine keeps the attribute as the Unix write permission, which a root user is not held to.
        SetFileAttributesA(mesh.c_str(), FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "the read-only attribute is not enforced for this user";
    }
    EXPECT_EQ(platform::classify_error(writer.result.error), Refusal::AccessDenied);
    // OpenAlways finds the file present and has nothing to create, so read access is enough even
    // with the attribute set.
    Opened reader = open(mesh, Access::ReadOnly, Sharing::OthersRead, Creation::OpenAlways);
    EXPECT_TRUE(reader.result.file.valid());
    SetFileAttributesA(mesh.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Win32Files, OnlyFilesOnADiskAreDiskFiles) {
    // NUL opens like a file, also for writing, but it is a device, so a valid handle alone does
    // not tell a disk file.
    Opened null_device = open("NUL", Access::ReadWrite, Sharing::OthersRead, Creation::OpenExisting);
    ASSERT_TRUE(null_device.result.file.valid()) << null_device.result.error;
    EXPECT_FALSE(platform::is_disk_file(null_device.result.file));

    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    // A File can be made from a raw system handle. These two are not held by an Opened, so the
    // test closes them itself.
    platform::File pipe{reinterpret_cast<std::intptr_t>(read_end)};
    EXPECT_FALSE(platform::is_disk_file(pipe));
    // The writer's close ends the data in the pipe.
    EXPECT_EQ(platform::write_file(platform::File{reinterpret_cast<std::intptr_t>(write_end)}, std::string_view("ab")), 0u);
    // Must come before the second read: with the writing end still open, a read of the empty pipe
    // would wait for more data.
    CloseHandle(write_end);
    char block[8];
    auto first = platform::read_file(pipe, block);
    EXPECT_EQ(std::string(block, first.bytes), "ab");
    // The system reports a read from a pipe without a writer as a broken pipe. read_file is
    // expected to give that as an ordinary end, zero bytes and no error, as at the end of a disk
    // file.
    auto end = platform::read_file(pipe, block);
    EXPECT_EQ(end.bytes, 0u);
    EXPECT_EQ(end.error, 0u);
    CloseHandle(read_end);
}

TEST_F(Win32Files, FullPathNamesResolveAgainstTheCurrentDirectory) {
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    const fs::path saved = fs::current_path();
    fs::current_path(dir_);
    char cwd[MAX_PATH];
    // The expected prefix is asked of the system rather than taken from dir_, whose spelling may
    // differ. The returned length does not count the terminating null.
    const DWORD n = GetCurrentDirectoryA(MAX_PATH, cwd);
    const std::string here(cwd, n);

    const std::string resolved = platform::full_path_name("mesh_export.txt");
    EXPECT_EQ(resolved, here + "\\mesh_export.txt");
    // A drive letter, a colon and backslashes throughout.
    ASSERT_GE(resolved.size(), 3u);
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(resolved[0])));
    EXPECT_EQ(resolved.substr(1, 2), ":\\");
    EXPECT_EQ(resolved.find('/'), std::string::npos);

    // The name is resolved as text only: "." drops out, "x/.." cancels, and slashes become
    // backslashes. Neither "sub" nor "x" exists in the directory.
    EXPECT_EQ(platform::full_path_name("sub/./x/../MESH"), here + "\\sub\\MESH");
    // Also needed for the cleanup: Windows does not remove a directory that is a process's current
    // one.
    fs::current_path(saved);
}

TEST_F(Win32Files, FullPathNamesLongerThan256CharactersAreNotGiven) {
    const std::string root = "C:\\";
    // "C:\" and a name: exactly 256 characters fit, 257 do not.
    const std::string fits(256 - root.size(), 'n');
    // The root takes 3 characters and the name 253, together 256. One more "n" makes 257, and the
    // answer is an empty string. No such file is created, since only the name matters.
    EXPECT_EQ(platform::full_path_name(root + fits), root + fits);
    EXPECT_EQ(platform::full_path_name(root + fits + "n"), "");
}

TEST_F(Win32Files, AppendingAddsToTheEndOrCreatesTheFile) {
    const auto log = path("diag.log");
    EXPECT_TRUE(platform::append_to_file(log, "first\r\n"));
    EXPECT_TRUE(platform::append_to_file(log, "second\n"));
    EXPECT_EQ(read_text(log), "first\r\nsecond\n");
    // A reader that has the log open, as a viewer would, does not stop the copy.
    HANDLE viewer = CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(platform::append_to_file(log, "third\r\n"));
    CloseHandle(viewer);
    EXPECT_EQ(read_text(log), "first\r\nsecond\nthird\r\n");

    // Both failures come back as false: a directory cannot be appended to, and a missing parent
    // directory is not created.
    fs::create_directory(path("a_dir"));
    EXPECT_FALSE(platform::append_to_file(path("a_dir"), "x"));
    EXPECT_FALSE(platform::append_to_file(path("no_dir\\diag.log"), "x"));
}

// The copy made after a fault opens the file by the form its name was given when prepared:
// resolved against the directory of that moment, and only for a name that was prepared.
TEST_F(Win32Files, AppendingAfterAFaultTakesTheNamesPreparedAtTheStart) {
    const auto log = path("diag.log");
    platform::prepare_path_for_fault(log.c_str());
    EXPECT_TRUE(platform::append_to_file_after_fault(log.c_str(), "first\r\n"));
    HANDLE viewer = CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(platform::append_to_file_after_fault(log.c_str(), "second\n"));
    CloseHandle(viewer);
    EXPECT_EQ(read_text(log), "first\r\nsecond\n");

    const fs::path saved = fs::current_path();
    fs::current_path(dir_);
    // Prepared while dir_ is the current directory, so the name stands for copy.log in dir_. The
    // current directory is changed back before the append, which would otherwise look for the file
    // in the wrong place.
    platform::prepare_path_for_fault("relative/../copy.log");
    fs::current_path(saved);
    EXPECT_TRUE(platform::append_to_file_after_fault("relative/../copy.log", "copied\r\n"));
    EXPECT_EQ(read_text(path("copy.log")), "copied\r\n");

    fs::create_directory(path("a_dir"));
    const std::string refused[] = {path("a_dir"), path("no_dir\\diag.log")};
    for (const std::string& name : refused) {
        // Preparing a name that cannot be opened is allowed; the refusal shows only when the
        // append is tried.
        platform::prepare_path_for_fault(name.c_str());
        EXPECT_FALSE(platform::append_to_file_after_fault(name.c_str(), "x")) << name;
    }
    const auto unprepared = path("unprepared.log");
    EXPECT_FALSE(platform::append_to_file_after_fault(unprepared.c_str(), "x"));
    // An unprepared name is refused before a file is created under it.
    EXPECT_FALSE(fs::exists(unprepared));
}

// A file is known by the same identity under each of its names; after a fault, by the name
// prepared at the start only, since that look-up may not take the heap.
TEST_F(Win32Files, IdentitiesAgreeUnderEveryNameAndAfterAFaultByPreparedNamesOnly) {
    // Both files hold the same single byte, so equal content cannot pass for equal identity.
    write_text(path("one"), "1");
    write_text(path("other"), "1");
    // A hard link is a second directory entry for the same file, so both names must give one
    // identity.
    fs::create_hard_link(path("one"), path("hard"));
    platform::FileIdentity open_one;
    {
        const Opened opened = open(path("one"), Access::ReadOnly, Sharing::OthersRead, Creation::OpenExisting);
        ASSERT_TRUE(opened.result.file.valid());
        // The identity is a value that outlives the handle; the comparisons below use it after the
        // file is closed.
        open_one = platform::file_identity(opened.result.file);
    }
    ASSERT_TRUE(open_one.known);
    EXPECT_TRUE(platform::path_identity(path("one").c_str()).same_as(open_one));
    EXPECT_TRUE(platform::path_identity(path("hard").c_str()).same_as(open_one));
    EXPECT_FALSE(platform::path_identity(path("other").c_str()).same_as(open_one));
    EXPECT_FALSE(platform::path_identity(path("missing").c_str()).known);

    // Each path() result lives only to the end of its statement, so the later look-up passes a
    // different string with the same text. Prepared names must therefore be matched by their
    // characters, not by pointer.
    platform::prepare_path_for_fault(path("hard").c_str());
    platform::prepare_path_for_fault(path("missing").c_str());
    // CONOUT$ names the console's output, not a file on a disk, so it may be prepared but has no
    // known identity.
    platform::prepare_path_for_fault("CONOUT$");
    EXPECT_TRUE(platform::path_identity_after_fault(path("hard").c_str()).same_as(open_one));
    EXPECT_FALSE(platform::path_identity_after_fault(path("missing").c_str()).known);
    EXPECT_FALSE(platform::path_identity_after_fault("CONOUT$").known);
    // This is the very file prepared as "hard", yet its identity stays unknown: the look-up goes
    // by the name, not by the file behind it.
    EXPECT_FALSE(platform::path_identity_after_fault(path("one").c_str()).known) << "a name not prepared";
}

}  // namespace
