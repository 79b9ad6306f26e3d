// The command line through the real program: asked alone how it is used or which version it
// is, meshconv answers on standard output and touches no file; every other command line is
// ignored and the conversion runs as without one.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e/meshconv_case.h"

namespace e2e {
namespace {

using test_support::ProgramResult;
using test_support::TempDir;

#if defined(_WIN32)
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

ProgramResult run_with_words(const TempDir& dir, std::vector<std::string> words,
                             test_support::Environment env = program_environment(),
                             test_support::Surroundings surroundings = {}) {
    test_support::ProgramRequest request = meshconv_request(dir, std::move(env), {}, std::move(surroundings));
    request.arguments = std::move(words);
    return test_support::run_program(request);
}

std::set<std::string> names_in(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    return names;
}

struct Question {
    const char* word;
    bool version;
};

std::vector<Question> questions() {
    std::vector<Question> all = {{"--help", false}, {"-h", false}, {"--version", true}, {"-V", true}};
#if defined(_WIN32)
    all.push_back({"/?", false});
#endif
    return all;
}

void expect_answer(const ProgramResult& run, const Question& q) {
    EXPECT_TRUE(run.exited_with(0)) << q.word << ": " << run.describe_end() << "\n" << run.err;
    EXPECT_EQ(run.err, "") << q.word;
    if (q.version) {
        EXPECT_EQ(run.out, std::string("meshconv ") + MESHCONV_PROJECT_VERSION + kLineEnd) << q.word;
        return;
    }
    EXPECT_TRUE(run.out.starts_with(std::string("Usage: meshconv") + kLineEnd)) << q.word << ":\n" << run.out;
    for (const char* named : {"mesh_export.txt", "MESH", "man meshconv", "README.md", "--version", "exit status"}) {
        EXPECT_NE(run.out.find(named), std::string::npos) << q.word << " does not name " << named << ":\n" << run.out;
    }
    EXPECT_TRUE(run.out.ends_with(kLineEnd)) << q.word;
}

// An export and an old MESH, and the report variables set: asking leaves both files as they
// were and creates neither a report file nor a log.
TEST(CommandLine, AQuestionAloneIsAnsweredAndTouchesNoFile) {
    for (const Question& q : questions()) {
        TempDir dir;
        dir.write_file("mesh_export.txt", kWorkedExport);
        dir.write_file("MESH", "junk");
        auto env = program_environment();
        env.set("FORT0", "fort0.txt").set("FOR_DIAGNOSTIC_LOG_FILE", "log.txt");
        const ProgramResult run = run_with_words(dir, {q.word}, env);
        expect_answer(run, q);
        EXPECT_EQ(dir.read_file("MESH"), "junk") << q.word;
        EXPECT_EQ(dir.read_file("mesh_export.txt"), kWorkedExport) << q.word;
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"MESH", "mesh_export.txt"})) << q.word;
    }
}

// Without an export there is nothing to report either: no failure 29, no MESH.
TEST(CommandLine, AQuestionInAnEmptyFolderIsAnsweredWithoutAReport) {
    for (const Question& q : questions()) {
        TempDir dir;
        expect_answer(run_with_words(dir, {q.word}), q);
        EXPECT_TRUE(names_in(dir).empty()) << q.word;
    }
}

// Callers may pass words of their own: anything but one question alone converts as ever.
TEST(CommandLine, EveryOtherCommandLineIsIgnored) {
    std::vector<std::vector<std::string>> lines = {
        {"--help", "x"}, {"-h", "-V"},       {"--version", ""}, {"--HELP"}, {"help"}, {"--help="},
        {"-hV"},         {"-v"},             {""},              {" -h"},    {"-h "},  {"convert", "--help"},
    };
#if !defined(_WIN32)
    lines.push_back({"/?"});  // a word like any other outside Windows
#endif
    for (const auto& words : lines) {
        TempDir dir;
        dir.write_file("mesh_export.txt", kWorkedExport);
        dir.write_file("MESH", "junk");
        const ProgramResult run = run_with_words(dir, words);
        const std::string shown = words.empty() ? "" : "'" + words.front() + "' and " + std::to_string(words.size() - 1) + " more";
        EXPECT_TRUE(run.exited_with(0)) << shown << ": " << run.describe_end() << "\n" << run.err;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_EQ(run.err, "") << shown;
        EXPECT_EQ(dir.read_file("MESH"), kWorkedExportMesh) << shown;
    }
}

// An answer that cannot be written is no silent success: status 38 and the system's reason on
// standard error (no report), with the files untouched.
TEST(CommandLine, AnAnswerThatCannotBeWrittenEndsWith38) {
    struct Case {
        const char* name;
        test_support::Surroundings surroundings;
        std::vector<std::string> shell_words;  // through a shell that sends standard output elsewhere
        const char* reason;                     // the system's text, where the test knows it
    };
    std::vector<Case> cases;
    test_support::Surroundings closed;
    closed.closed_streams = {1};
    cases.push_back({"closed standard output", closed, {}, nullptr});
#if !defined(_WIN32)
    cases.push_back({"a full device", {}, {"/dev/full"}, "No space left on device"});
#endif
    for (const Case& c : cases) {
        for (const Question& q : questions()) {
            TempDir dir;
            dir.write_file("mesh_export.txt", kWorkedExport);
            dir.write_file("MESH", "junk");
            ProgramResult run;
            if (c.shell_words.empty()) {
                run = run_with_words(dir, {q.word}, program_environment(), c.surroundings);
            } else {
                if (!native_build()) GTEST_SKIP() << "the shell runs a native program only";
                test_support::ProgramRequest request;
                request.program = "/bin/sh";
                request.arguments = {"-c", "exec \"$1\" \"$2\" >\"$3\"", "sh", MESHCONV_EXE, q.word, c.shell_words[0]};
                request.working_directory = dir.path();
                request.environment = program_environment();
                request.timeout = std::chrono::seconds(60);
                run = test_support::run_program(request);
            }
            EXPECT_TRUE(run.exited_with(38)) << c.name << ", " << q.word << ": " << run.describe_end() << "\n" << run.err;
            EXPECT_TRUE(run.err.starts_with("meshconv: standard output: ")) << c.name << ", " << q.word << ": " << run.err;
            EXPECT_TRUE(run.err.ends_with("\r\n")) << c.name << ", " << q.word << ": " << run.err;
            if (c.reason) {
                EXPECT_EQ(run.err, std::string("meshconv: standard output: ") + c.reason + "\r\n");
            }
            EXPECT_EQ(dir.read_file("MESH"), "junk") << c.name << ", " << q.word;
        }
    }
}

}  // namespace
}  // namespace e2e
