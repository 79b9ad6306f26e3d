/*
 * Checks how a unit is connected to a file: its name is trimmed and resolved, the file opened, a
 * refusal turned into a failure number, and a connected unit wired to its channel. The fixture
 * works in a fresh current directory, so short names can be compared with the full path kept in
 * unit.file_name. Its connect() helper resets the shared callback counter and passes on the
 * fixture's settings, which a test replaces beforehand to provoke a failure. Failed attempts are
 * also checked for what they leave behind, such as a handle or a newly created file.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/units/connect_unit.h"
#include "runtime/units/unit_table.h"
#include "support/units_fixture.h"

namespace {

using platform::Creation;
using platform::Refusal;
using record_io::RecordTerminator;
using runtime::UnitSettings;
using units_test::InDirectory;
using units_test::read_file;
using units_test::TempDir;
using units_test::write_file;
namespace fs = units_test::fs;

// Reset by Connect::connect(), so it counts the requests of one attempt and shows whether that
// attempt got as far as choosing a terminator.
int g_terminator_requests = 0;
// The answer depends on the number so that a test can see the right one being passed: unit 1 must
// end up with CrLf and unit 2 with Lf.
RecordTerminator lf_for_unit_2(int number) {
    ++g_terminator_requests;
    return number == 2 ? RecordTerminator::Lf : RecordTerminator::CrLf;
}

// POSIX hands out the lowest free descriptor, so opening and closing one tells which number the
// next open will get. If that number is the same before and after some failed connections, none of
// them kept a descriptor.
int next_descriptor() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}

// Connections made in a fresh directory that is also the current directory.
class Connect : public ::testing::Test {
protected:
    // Members are initialized in this order and destroyed in reverse: the directory must exist
    // before it is entered, and cwd may be read only after that.
    TempDir dir;
    InDirectory here{dir.path()};
    // Taken from the system rather than from dir.path(), because the two can differ when the
    // temporary path leads through a symbolic link.
    std::string cwd = fs::current_path().string();
    UnitSettings settings;

    // The rules are built anew on each call, so a change to settings takes effect at the next
    // connection.
    int connect(runtime::Unit& unit, int number, std::string_view name, Creation creation, bool buffered = false) {
        g_terminator_requests = 0;
        const runtime::ConnectionRules rules{settings, buffered, &lf_for_unit_2};
        return runtime::establish_connection(unit, number, name, creation, rules);
    }

    // Leaves file_name and saved_error to the caller, since these differ between failures: the
    // name is kept for the report, and some refusals save the system's code.
    static void expect_unconnected(const runtime::Unit& unit) {
        EXPECT_FALSE(unit.connected);
        EXPECT_FALSE(unit.file.valid()) << "a failed connection keeps no handle";
        EXPECT_EQ(unit.io.source, nullptr);
        EXPECT_EQ(unit.io.sink, nullptr);
        EXPECT_EQ(unit.io.failure, nullptr);
    }
};

TEST_F(Connect, AnOldFileIsConnectedAtItsStartAndUnchanged) {
    write_file("mesh_export.txt", "2 3\nheader\n");
    runtime::Unit unit;
    ASSERT_EQ(connect(unit, 1, "mesh_export.txt", Creation::OpenExisting), 0);
    EXPECT_TRUE(unit.connected);
    EXPECT_EQ(unit.number(), 1);
    EXPECT_EQ(unit.io.number, 1);
    EXPECT_EQ(unit.file_name, cwd + "/mesh_export.txt");
    EXPECT_TRUE(unit.file.valid());
    EXPECT_TRUE(unit.disk_file);
    EXPECT_TRUE(unit.io.end_after_next_record);
    EXPECT_FALSE(unit.io.read_only);
    EXPECT_EQ(unit.saved_error, 0u);
    EXPECT_EQ(unit.io.terminator, RecordTerminator::CrLf);
    EXPECT_EQ(g_terminator_requests, 1);
    EXPECT_EQ(unit.io.source, &unit.channel);
    EXPECT_EQ(unit.io.sink, &unit.channel);
    EXPECT_EQ(unit.io.failure, &unit.failure);
    EXPECT_FALSE(unit.channel.buffered());
    EXPECT_EQ(unit.io.max_read_request, 131072u);
    EXPECT_EQ(unit.io.fixed_record_length, 0u);

    // Five bytes reach one past the first line feed, which shows that reading starts at offset 0
    // and that the channel passes raw bytes on without stopping at a record's end.
    char block[5];
    const auto got = unit.io.source->read(block);
    EXPECT_EQ(std::string(block, got.bytes), "2 3\nh");
    EXPECT_EQ(runtime::close_unit(unit), 0u);
    EXPECT_EQ(read_file("mesh_export.txt"), "2 3\nheader\n");
}

TEST_F(Connect, StatusUnknownCreatesAMissingFileEmptyAndNeverEmptiesOne) {
    runtime::Unit created;
    ASSERT_EQ(connect(created, 2, "MESH", Creation::OpenAlways), 0);
    EXPECT_EQ(created.io.terminator, RecordTerminator::Lf);
    EXPECT_EQ(runtime::close_unit(created), 0u);
    ASSERT_TRUE(fs::is_regular_file("MESH"));
    EXPECT_EQ(fs::file_size("MESH"), 0u);

    write_file("MESH", "old MESH content\r\n");
    runtime::Unit existing;
    ASSERT_EQ(connect(existing, 2, "MESH", Creation::OpenAlways), 0);
    // The flag alone cuts nothing: with no record written before the close, the old content stays
    // whole.
    EXPECT_TRUE(existing.io.end_after_next_record);
    EXPECT_EQ(runtime::close_unit(existing), 0u);
    EXPECT_EQ(read_file("MESH"), "old MESH content\r\n");
}

TEST_F(Connect, AMissingOldFileIsFailure29AndNothingIsCreated) {
    runtime::Unit unit;
    EXPECT_EQ(connect(unit, 1, "mesh_export.txt", Creation::OpenExisting), 29);
    expect_unconnected(unit);
    EXPECT_EQ(unit.file_name, cwd + "/mesh_export.txt") << "the report names the full path";
    EXPECT_EQ(unit.saved_error, 0u);
    EXPECT_EQ(g_terminator_requests, 0) << "nothing after the open is done";
    EXPECT_FALSE(fs::exists("mesh_export.txt"));
}

// Names with a NUL are built with an explicit length, since a plain literal would end at the first
// one. "MESH \0 \0" is cut at its first NUL to "MESH ", and then loses the trailing blank. In the
// padded name the first 256 characters are MESH and 252 blanks, so only MESH is left.
TEST(ConnectName, TakenNames) {
    const std::string long_name(300, 'x');
    const std::string padded = "MESH" + std::string(300, ' ') + "tail";
    const struct {
        std::string given;
        std::string taken;
    } cases[] = {
        {"MESH", "MESH"},
        {"   MESH", "MESH"},
        {"MESH   ", "MESH"},
        {std::string("MESH\0\0", 6), "MESH"},
        {std::string("MESH \0 \0", 8), "MESH"},
        {std::string("MESH\0old", 8), "MESH"},
        {"  a b  ", "a b"},
        {"\tMESH\t", "\tMESH\t"},  // only blanks are skipped
        {long_name, std::string(256, 'x')},
        {padded, "MESH"},  // the tail lies beyond the first 256 characters
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(runtime::take_file_name(c.given), c.taken) << '"' << c.given << '"';
}

TEST_F(Connect, TheNameIsTrimmedBeforeItIsResolved) {
    runtime::Unit unit;
    // The length of 11 covers 3 blanks, MESH, 2 blanks and both NULs.
    ASSERT_EQ(connect(unit, 2, std::string("   MESH  \0\0", 11), Creation::OpenAlways), 0);
    EXPECT_EQ(unit.file_name, cwd + "/MESH");
    EXPECT_EQ(runtime::close_unit(unit), 0u);
    EXPECT_TRUE(fs::exists("MESH"));
}

TEST_F(Connect, AFullPathNameLongerThan256CharactersLeavesTheNameAsTaken) {
    const std::string sub(230, 'd');
    fs::create_directory(sub);
    const std::string relative = sub + "/MESH";
    // Guards the premise of the test: the relative name has 235 characters, so the full one passes
    // 256 only if cwd has at least 21.
    ASSERT_GT(cwd.size() + 1 + relative.size(), 256u);
    runtime::Unit unit;
    ASSERT_EQ(connect(unit, 2, relative, Creation::OpenAlways), 0);
    EXPECT_EQ(unit.file_name, relative);
    EXPECT_EQ(runtime::close_unit(unit), 0u);
    EXPECT_TRUE(fs::exists(relative));

    // A name that fits keeps its full path name, however long the given name was.
    const std::string fitting = "./" + std::string(40, 'e');
    EXPECT_EQ(runtime::unit_file_name(fitting), cwd + "/" + std::string(40, 'e'));
}

TEST(ConnectRefusal, EveryRefusalHasItsFailureNumber) {
    const struct {
        Refusal refusal;
        int number;
        // Tells whether the system's own code goes into unit.saved_error. Number 30 covers several
        // refusals; the symbolic link loop in the next test reports 30 with ELOOP saved, while
        // running out of descriptors reports 30 without a code.
        bool save_code;
    } cases[] = {
        {Refusal::NotFound, 29, false},     {Refusal::AccessDenied, 9, false},
        {Refusal::WriteProtected, 9, false}, {Refusal::BadName, 43, false},
        {Refusal::NoDevice, 42, false},     {Refusal::TooManyFiles, 30, false},
        {Refusal::SharingViolation, 30, true}, {Refusal::Other, 30, true},
    };
    for (const auto& c : cases) {
        const auto failure = runtime::connect_failure_for(c.refusal);
        EXPECT_EQ(failure.number, c.number) << static_cast<int>(c.refusal);
        EXPECT_EQ(failure.save_code, c.save_code) << static_cast<int>(c.refusal);
    }
}

TEST_F(Connect, RealRefusalsMapToTheirFailures) {
    write_file("plain", "x");
    fs::create_directory("folder");
    // The two links point at each other, so opening either one fails with ELOOP. A link may be
    // created before its target exists.
    fs::create_symlink("loop_b", "loop_a");
    fs::create_symlink("loop_a", "loop_b");

    // A listening socket's name opens to no device.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A relative name fits the short sun_path array however long the temporary directory's path
    // is.
    std::strcpy(address.sun_path, "socket");
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // A plain file used as a directory counts as a missing path, hence 29 for plain/MESH. The name
    // of 256 characters passes the trimming uncut but is one longer than the 255 that common file
    // systems allow, hence 43.
    const struct {
        std::string name;
        Creation creation;
        int number;
        platform::ErrorCode saved;
    } cases[] = {
        {"folder", Creation::OpenExisting, 9, 0},
        {"folder", Creation::OpenAlways, 9, 0},
        {"plain/MESH", Creation::OpenAlways, 29, 0},
        {"missing/MESH", Creation::OpenAlways, 29, 0},
        {std::string(256, 'n'), Creation::OpenAlways, 43, 0},
        {"socket", Creation::OpenExisting, 42, 0},
        {"loop_a", Creation::OpenExisting, 30, static_cast<platform::ErrorCode>(ELOOP)},
    };
    // Taken while sock is already open, so the socket does not shift the number compared after the
    // loop.
    const int before = next_descriptor();
    for (const auto& c : cases) {
        runtime::Unit unit;
        EXPECT_EQ(connect(unit, 2, c.name, c.creation), c.number) << c.name;
        expect_unconnected(unit);
        EXPECT_EQ(unit.saved_error, c.saved) << c.name;
    }
    EXPECT_EQ(next_descriptor(), before);
    // The overload without an error code would throw here, because the system refuses even to look
    // up a name this long.
    std::error_code too_long;
    EXPECT_FALSE(fs::exists(std::string(256, 'n'), too_long));
    ::close(sock);
}

TEST_F(Connect, TooManyOpenFilesIsFailure30WithoutTheCode) {
    write_file("mesh_export.txt", "1 1\n");
    // In a child, so that the lowered descriptor limit touches nothing else.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status, because a failed expectation recorded here would
    // not reach the parent. Status 2 means the first connection failed, 100 that the limit could
    // not be set, 1 a wrong outcome. _exit also skips the destructors and exit handlers copied
    // from the parent.
    if (child == 0) {
        // The same path once before the limit, so that a sanitizer's checks, which need
        // descriptors of their own, have nothing left to look up.
        runtime::Unit unit;
        if (connect(unit, 1, "mesh_export.txt", Creation::OpenExisting) != 0) ::_exit(2);
        runtime::close_unit(unit);
        // The limit is one more than the highest descriptor allowed. If 0 to 2 are in use, the
        // next free number is 3, and a limit of 3 leaves nothing for another open.
        const rlimit limit{static_cast<rlim_t>(next_descriptor()), static_cast<rlim_t>(next_descriptor())};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(100);
        const int number = connect(unit, 1, "mesh_export.txt", Creation::OpenExisting);
        ::_exit(number == 30 && unit.saved_error == 0 && !unit.file.valid() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "the descriptor limit cannot be lowered here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Connect, ABadRecordLengthFailsBeforeAnyFileIsOpened) {
    // The bad text causes no failure here; it is reported as a number when a connection is made.
    settings = UnitSettings::parse(std::nullopt, std::nullopt, "abc");
    runtime::Unit unit;
    EXPECT_EQ(connect(unit, 2, "MESH", Creation::OpenAlways), 99);
    expect_unconnected(unit);
    EXPECT_EQ(unit.file_name, cwd + "/MESH");
    // OpenAlways would have created the file, so its absence proves that the length was checked
    // before the open.
    EXPECT_FALSE(fs::exists("MESH"));
}

TEST_F(Connect, BadBufferSettingsFailAfterTheOpenWhetherBufferingIsOnOrNot) {
    write_file("mesh_export.txt", "1 1\n");
    const struct {
        std::optional<std::string_view> block, count;
        int number;
    } cases[] = {
        {std::nullopt, "128", 107},
        {"2147483647", std::nullopt, 106},
        {"2147483647", "128", 107},  // the count is checked first
    };
    const int before = next_descriptor();
    for (const auto& c : cases) {
        settings = UnitSettings::parse(c.block, c.count, std::nullopt);
        // Both runs must give the same number, so bad sizes are reported even by a unit that would
        // not use a buffer.
        for (const bool buffered : {false, true}) {
            runtime::Unit unit;
            EXPECT_EQ(connect(unit, 1, "mesh_export.txt", Creation::OpenExisting, buffered), c.number);
            expect_unconnected(unit);
            EXPECT_EQ(unit.saved_error, 0u);
            EXPECT_EQ(g_terminator_requests, 1) << "the terminator is chosen before the sizes are checked";
        }
    }
    EXPECT_EQ(next_descriptor(), before) << "the half-made unit's handle is closed";
    EXPECT_EQ(read_file("mesh_export.txt"), "1 1\n");
}

TEST_F(Connect, BufferSettingsShapeTheChannel) {
    settings = UnitSettings::parse("1000", "3", "80");
    for (const bool buffered : {false, true}) {
        runtime::Unit unit;
        ASSERT_EQ(connect(unit, 2, "MESH", Creation::OpenAlways, buffered), 0);
        EXPECT_EQ(unit.channel.buffered(), buffered);
        // The block size of 1000 takes effect as 1024, and three blocks make 3072 bytes. Without
        // buffering the capacity is 0, yet the read limit and record length below still follow the
        // settings.
        EXPECT_EQ(unit.channel.capacity(), buffered ? 3072u : 0u);
        EXPECT_EQ(unit.io.max_read_request, 1024u);
        EXPECT_EQ(unit.io.fixed_record_length, 80u);
        EXPECT_EQ(runtime::close_unit(unit), 0u);
    }
}

TEST_F(Connect, ADeviceIsNoDiskFileAndIsNotEndedBehindItsFirstRecord) {
    runtime::Unit unit;
    ASSERT_EQ(connect(unit, 2, "/dev/null", Creation::OpenAlways), 0);
    EXPECT_EQ(unit.file_name, "/dev/null");
    EXPECT_FALSE(unit.disk_file);
    // The null device has no old content that would have to be cut behind the first record.
    EXPECT_FALSE(unit.io.end_after_next_record);
    EXPECT_EQ(runtime::close_unit(unit), 0u);
}

TEST_F(Connect, ASymbolicLinkKeepsItsOwnNameInReports) {
    fs::create_symlink("/dev/null", "MESH");
    runtime::Unit unit;
    ASSERT_EQ(connect(unit, 2, "MESH", Creation::OpenAlways), 0);
    // The name is made absolute without following the link, whereas disk_file describes the device
    // the link leads to.
    EXPECT_EQ(unit.file_name, cwd + "/MESH");
    EXPECT_FALSE(unit.disk_file);
    EXPECT_EQ(runtime::close_unit(unit), 0u);
}

}  // namespace
