// Writes of MESH that the file takes only in part: a file-size limit and a full file system.
// The run ends with report 38 and MESH ends with a whole record, in each mode of writing
// and with each terminator.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/meshconv_case.h"

#ifndef _WIN32
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#endif

namespace e2e {
namespace {

#ifndef _WIN32

using test_support::ProgramResult;
using test_support::TempDir;

// The longest prefix of `mesh` that is made of whole records and holds at most `limit` bytes.
std::string whole_records_within(const std::string& mesh, std::size_t limit, std::string_view terminator) {
    std::size_t end = 0;
    for (std::size_t at = mesh.find(terminator); at != std::string::npos; at = mesh.find(terminator, at + 1)) {
        if (at + terminator.size() > limit) break;
        end = at + terminator.size();
    }
    return mesh.substr(0, end);
}

// `mesh` with each CR LF replaced by `terminator`.
std::string with_terminator(const std::string& mesh, std::string_view terminator) {
    std::string out;
    for (std::size_t at = 0; at < mesh.size();) {
        const std::size_t end = mesh.find("\r\n", at);
        out.append(mesh, at, end - at);
        out.append(terminator);
        at = end + 2;
    }
    return out;
}

struct Mode {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::string_view terminator;
};

// Each record at once; records collected and handed over at the end; collected and handed
// over during the run in pieces of the block size; the other two terminators.
const Mode kModes[] = {
    {"Unbuffered", {}, "\r\n"},
    {"Buffered", {{"FORT_BUFFERED", "yes"}}, "\r\n"},
    {"BufferedSmallBlocks", {{"FORT_BUFFERED", "yes"}, {"FORT_BLOCKSIZE", "512"}, {"FORT_BUFFERCOUNT", "3"}}, "\r\n"},
    {"LineFeeds", {{"FOR_FMT_TERMINATOR", "LF:2"}}, "\n"},
    {"CarriageReturnsBuffered", {{"FOR_FMT_TERMINATOR", "CR:2"}, {"FORT_BUFFERED", "yes"}}, "\r"},
};

test_support::Environment environment_of(const Mode& mode) {
    auto env = program_environment();
    env.set("FOR_DISABLE_STACK_TRACE", "yes");
    for (const auto& [name, value] : mode.env) env.set(name, value);
    return env;
}

void expect_write_failure(const ProgramResult& run, const TempDir& dir, std::string_view reason, const Mode& mode) {
    EXPECT_TRUE(run.exited_with(38)) << mode.name << ": " << run.describe_end() << "\n" << run.err;
    const std::string report = with_paths(severe_report(38, "error during write", 2), dir);
    EXPECT_EQ(run.err, "forrtl: " + std::string(reason) + "\r\n" + report) << mode.name;
}

// Compared whole, but only the lengths and the first difference are shown.
void expect_mesh(const std::optional<std::string>& mesh, const std::string& expected, const std::string& label) {
    ASSERT_TRUE(mesh.has_value()) << label << ": no MESH";
    const auto differ = std::mismatch(mesh->begin(), mesh->end(), expected.begin(), expected.end());
    EXPECT_TRUE(*mesh == expected) << label << ": MESH has " << mesh->size() << " bytes, expected " << expected.size()
                                   << ", first difference at " << (differ.first - mesh->begin());
}

// The program is started from a shell that lowers the file-size limit to `blocks` of 512
// bytes and ignores SIGXFSZ, so that a write passing the limit is refused (EFBIG) instead
// of ending the process.
ProgramResult run_with_size_limit(const TempDir& dir, const Mode& mode, int blocks) {
    const std::string script = "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; exec \"$0\"";
    return run_meshconv(dir, environment_of(mode), {"/bin/sh", "-c", script});
}

TEST(WriteRefused, AtTheFileSizeLimitMeshEndsWithAWholeRecord) {
    if (!test_support::launcher_words(MESHCONV_LAUNCHER).empty()) GTEST_SKIP() << "the limit is set for a native program";
    const GeneratedExport generated = generated_export(40, 10);
    for (const int blocks : {2, 5}) {
        for (const Mode& mode : kModes) {
            TempDir dir;
            dir.write_file("mesh_export.txt", generated.input);
            const ProgramResult run = run_with_size_limit(dir, mode, blocks);
            expect_write_failure(run, dir, "File too large", mode);
            const std::string mesh = with_terminator(generated.mesh, mode.terminator);
            const std::size_t limit = 512 * static_cast<std::size_t>(blocks);
            ASSERT_GT(mesh.size(), limit);
            expect_mesh(dir.read_file("MESH"), whole_records_within(mesh, limit, mode.terminator),
                        std::string(mode.name) + ", limit " + std::to_string(limit));
            EXPECT_EQ(dir.read_file("mesh_export.txt"), generated.input);
        }
    }
}

// Where the records of `mesh` begin (each behind the terminator of the one before), and its end.
std::vector<std::size_t> record_starts(const std::string& mesh, std::string_view terminator) {
    std::vector<std::size_t> starts{0};
    for (std::size_t at = mesh.find(terminator); at != std::string::npos; at = mesh.find(terminator, at + 1)) {
        starts.push_back(at + terminator.size());
    }
    return starts;
}

// The export lines (0-based) that begin the blocks a buffered conversion cuts `input` into:
// each block holds `block` bytes of the file from its first line on and ends behind the last
// line end among them.
std::vector<std::size_t> block_first_lines(const std::string& input, std::size_t block) {
    std::vector<std::size_t> firsts;
    std::size_t line = 0;
    for (std::size_t start = 0; start < input.size();) {
        firsts.push_back(line);
        const std::size_t end = input.rfind('\n', std::min(start + block, input.size()) - 1);
        if (end == std::string::npos || end < start) break;
        for (std::size_t at = start; at <= end; ++at) line += input[at] == '\n' ? 1 : 0;
        start = end + 1;
    }
    return firsts;
}

// The same refusals on the buffered conversion on several processors, whose records are
// rendered ahead in blocks of the export: a file-size limit of an exact number of bytes
// (prlimit) inside a record, at a record's end, in either block of MESH, and at the first
// record of an export block. The report and status are those of the run without buffering,
// and MESH holds exactly the whole records before the refused one.
TEST(WriteRefused, OnTheBufferedBlocksAtAnExactRecord) {
    if (!test_support::launcher_words(MESHCONV_LAUNCHER).empty()) GTEST_SKIP() << "the limit is set for a native program";
    if (!std::filesystem::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit (util-linux) to set a limit in bytes";
    constexpr int kElements = 300;
    constexpr int kConnections = 300;
    constexpr std::size_t kBlock = 100;
    const GeneratedExport generated = generated_export(kElements, kConnections);
    const std::vector<std::size_t> starts = record_starts(generated.mesh, "\r\n");
    // MESH's records: "ELEME", the elements, " ", "CONNE", the connections, " ". The export's
    // lines: the counts, a header, the elements, a header, the connections.
    const auto element_record = [](std::size_t element) { return 1 + element; };
    const auto connection_record = [&](std::size_t connection) { return kElements + 3 + connection; };
    std::size_t element_block = 0;     // an element, and a connection, that begin an export block
    std::size_t connection_block = 0;
    for (const std::size_t line : block_first_lines(generated.input, kBlock)) {
        if (element_block == 0 && line >= 2 + kElements / 2 && line < 2 + kElements) element_block = line - 2;
        if (connection_block == 0 && line >= 3 + kElements + kConnections / 2 && line < 3 + kElements + kConnections) {
            connection_block = line - 3 - kElements;
        }
    }
    ASSERT_NE(element_block, 0u);
    ASSERT_NE(connection_block, 0u);
    const struct {
        const char* name;
        std::size_t limit;
    } cases[] = {
        {"InsideAnElement", starts[element_record(7)] + 10},
        {"AtAnElementsEnd", starts[element_record(120) + 1]},
        {"AtTheFirstElementOfABlock", starts[element_record(element_block)]},
        {"InsideTheFirstElementOfABlock", starts[element_record(element_block)] + 1},
        {"InsideTheRecordBetweenTheBlocks", starts[element_record(kElements)] + 1},
        {"InsideAConnection", starts[connection_record(40)] + 33},
        {"AtAConnectionsEnd", starts[connection_record(211) + 1]},
        {"AtTheFirstConnectionOfABlock", starts[connection_record(connection_block)]},
        {"InsideTheLastRecord", generated.mesh.size() - 1},
    };
    const Mode unbuffered{"Unbuffered", {}, "\r\n"};
    const Mode buffered[] = {
        {"BufferedBlocks", {{"FORT_BUFFERED", "yes"}, {"MESHCONV_TEST_BLOCK_BYTES", std::to_string(kBlock)}}, "\r\n"},
        {"BufferedBlocksWrittenInPieces",
         {{"FORT_BUFFERED", "yes"}, {"MESHCONV_TEST_BLOCK_BYTES", std::to_string(kBlock)}, {"FORT_BLOCKSIZE", "512"},
          {"FORT_BUFFERCOUNT", "3"}},
         "\r\n"},
    };
    for (const auto& c : cases) {
        const std::string script = "trap '' XFSZ; exec /usr/bin/prlimit --fsize=" + std::to_string(c.limit) + " \"$0\"";
        const std::string expected = whole_records_within(generated.mesh, c.limit, "\r\n");
        TempDir reference_dir;
        reference_dir.write_file("mesh_export.txt", generated.input);
        const ProgramResult reference = run_meshconv(reference_dir, environment_of(unbuffered), {"/bin/sh", "-c", script});
        expect_write_failure(reference, reference_dir, "File too large", unbuffered);
        expect_mesh(reference_dir.read_file("MESH"), expected, std::string(c.name) + ", unbuffered");
        EXPECT_EQ(reference_dir.read_file("mesh_export.txt"), generated.input) << c.name;
        for (const Mode& mode : buffered) {
            const std::string label = std::string(c.name) + ", " + mode.name;
            TempDir dir;
            dir.write_file("mesh_export.txt", generated.input);
            const ProgramResult run = run_meshconv(dir, environment_of(mode), {"/bin/sh", "-c", script});
            // The same report as the run without buffering, naming this run's folder.
            expect_write_failure(run, dir, "File too large", mode);
            expect_mesh(dir.read_file("MESH"), expected, label);
            EXPECT_EQ(dir.read_file("mesh_export.txt"), generated.input) << label;
        }
    }
}

// A file system of its own, of `bytes`, mounted on a directory for the guard's lifetime.
class SmallFileSystem {
public:
    SmallFileSystem(const std::filesystem::path& at, std::size_t bytes) : at_(at) {
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            why_not_ = std::strerror(errno);
        }
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
    std::string why_not_;
};

TEST(WriteRefused, OnAFullFileSystemMeshEndsWithAWholeRecord) {
    if (!test_support::launcher_words(MESHCONV_LAUNCHER).empty()) GTEST_SKIP() << "the mount is made for a native program";
    constexpr std::size_t kRoom = 16384;  // four pages: MESH is all the file system holds
    const GeneratedExport generated = generated_export(300, 10);
    TempDir elsewhere;
    elsewhere.write_file("mesh_export.txt", generated.input);
    for (const Mode& mode : kModes) {
        TempDir dir;
        const SmallFileSystem disk(dir.path(), kRoom);
        if (!disk.mounted()) GTEST_SKIP() << "no file system can be mounted here (tests not run as root?): " << disk.why_not();
        // The export lies outside, so that the room is MESH's alone.
        std::filesystem::create_symlink(elsewhere.path() / "mesh_export.txt", dir.path() / "mesh_export.txt");
        const ProgramResult run = run_meshconv(dir, environment_of(mode));
        expect_write_failure(run, dir, "No space left on device", mode);
        const std::string mesh = with_terminator(generated.mesh, mode.terminator);
        ASSERT_GT(mesh.size(), kRoom);
        expect_mesh(dir.read_file("MESH"), whole_records_within(mesh, kRoom, mode.terminator), mode.name);
    }
    EXPECT_EQ(elsewhere.read_file("mesh_export.txt"), generated.input);
}

#else

TEST(WriteRefused, AtTheFileSizeLimitMeshEndsWithAWholeRecord) {
    GTEST_SKIP() << "Windows has no file-size limit for a process";
}

TEST(WriteRefused, OnAFullFileSystemMeshEndsWithAWholeRecord) {
    GTEST_SKIP() << "no small file system can be made for the Windows program here";
}

#endif

}  // namespace
}  // namespace e2e
