// One end-to-end case of the built meshconv: the files of a fresh directory before the run,
// the environment, and everything the run must leave behind (exit status, console, MESH).
#pragma once

#if defined(__linux__)
#include <sched.h>
#endif

#include <gtest/gtest.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/program_under_test.h"
#include "e2e/refused_access.h"
#include "e2e/reserved_room.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace e2e {

// The environment of every run: the test's own, without the variables that steer the
// program (so a developer's setting cannot change a case), plus the case's own settings.
inline test_support::Environment program_environment() {
    auto env = test_support::Environment::inherited();
    env.unset_prefix("FOR_").unset_prefix("FORT").unset_prefix("TBK_").unset_prefix("MESHCONV_");
    env.unset("quon_dump_flag").unset("vantrel_dump_flag");
#if !defined(_WIN32)
    // Root runs some cases as another user, whose race detector cannot read a suppressions
    // file inside a folder only root may enter: every run reads the copy open to all.
    if (::geteuid() == 0) {
        const ProgramForOtherUsers& copy = program_for_other_users();
        if (!copy.tsan_options.empty()) env.set("TSAN_OPTIONS", copy.tsan_options);
    }
#endif
    return env;
}

// For a run under a tracer: the leak checker of a sanitizer build cannot stop the threads of a
// traced process, so it would report the memory of running threads as lost.
inline void without_leak_check(test_support::Environment& env) {
    const auto sanitizer = env.get("ASAN_OPTIONS");
    env.set("ASAN_OPTIONS", (sanitizer ? *sanitizer + ":" : std::string()) + "detect_leaks=0");
}

// The request that runs the built program (through the launcher of a cross build) in `dir`.
// The words of `prefix` come first (a command that runs the program as another user, for
// example).
inline test_support::ProgramRequest meshconv_request(const test_support::TempDir& dir, test_support::Environment env,
                                                     std::vector<std::string> prefix = {},
                                                     test_support::Surroundings surroundings = {},
                                                     std::string program = MESHCONV_EXE) {
    test_support::ProgramRequest request;
    request.launcher = std::move(prefix);
    for (auto& word : test_support::launcher_words(MESHCONV_LAUNCHER)) request.launcher.push_back(std::move(word));
    request.program = std::move(program);
    request.working_directory = dir.path();
    request.environment = std::move(env);
    // Generous: the sanitizer build runs the same cases, and a hang must still end the case.
    request.timeout = std::chrono::seconds(60);
    request.surroundings = std::move(surroundings);
    return request;
}

// Runs the built program in `dir`, as meshconv_request makes it.
inline test_support::ProgramResult run_meshconv(const test_support::TempDir& dir, test_support::Environment env,
                                                std::vector<std::string> prefix = {},
                                                test_support::Surroundings surroundings = {},
                                                std::string program = MESHCONV_EXE) {
    return test_support::run_program(
        meshconv_request(dir, std::move(env), std::move(prefix), std::move(surroundings), std::move(program)));
}

// The command that confines a program to the first processor this test may use; none where
// confining is not tested (outside Linux).
inline std::vector<std::string> one_processor_prefix() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) return {"taskset", "-c", std::to_string(cpu)};
        }
    }
#endif
    return {};
}

// A native build runs the programs it built directly; a cross build starts them through its
// launcher (an emulator), where a native helper or a FIFO of the host cannot take part.
inline bool native_build() { return test_support::launcher_words(MESHCONV_LAUNCHER).empty(); }

// The two reading modes every case of the reader runs in: records written one at a time or
// collected (FORT_BUFFERED), the reading on a thread of its own or, confined to one
// processor, on the conversion's thread.
struct Mode {
    bool buffered;
    bool one_processor;
};

inline constexpr Mode kModes[] = {{false, false}, {true, false}, {false, true}, {true, true}};

// The mode's part of a test name: "Buffered" or "Unbuffered", then "OneProcessor" if confined.
inline std::string mode_name(const Mode& mode) {
    return std::string(mode.buffered ? "Buffered" : "Unbuffered") + (mode.one_processor ? "OneProcessor" : "");
}

inline void PrintTo(const Mode& mode, std::ostream* out) {
    *out << (mode.buffered ? "buffered" : "unbuffered") << (mode.one_processor ? ", one processor" : "");
}

// The words that run the program in `mode`: confined to one processor or none. A confined
// mode with no processor to confine to is a failure (the guard below skips it off Linux).
inline std::vector<std::string> mode_prefix(const Mode& mode) {
    if (!mode.one_processor) return {};
    const std::vector<std::string> prefix = one_processor_prefix();
    if (prefix.empty()) ADD_FAILURE() << "no processor to confine the run to";
    return prefix;
}

#if defined(__linux__)
inline constexpr bool kConfinable = true;
#else
inline constexpr bool kConfinable = false;
#endif

// Skips a test in a confined mode where confining is not tested (outside Linux).
#define SKIP_UNLESS_CONFINABLE(mode) \
    if ((mode).one_processor && !::e2e::kConfinable) GTEST_SKIP() << "confining a run to one processor is tested on Linux"

// The header line of a call-stack listing, with its line end.
inline constexpr std::string_view kListingHeader =
    "Image              PC                Routine            Line        Source             \r\n";

// Records joined as MESH holds them: each followed by the terminator.
inline std::string records(std::initializer_list<std::string_view> texts, std::string_view terminator = "\r\n") {
    std::string out;
    for (auto t : texts) {
        out.append(t);
        out.append(terminator);
    }
    return out;
}

inline std::string checked_field(std::string_view text, std::size_t width) {
    if (text.size() != width) throw std::logic_error("expected field of the wrong width: \"" + std::string(text) + "\"");
    return std::string(text);
}

// The 80 columns of an element record from its expected field texts; the zero column
// between R2 and R3 is always the rendering of 0.0.
inline std::string element(std::string_view name, std::string_view attribute, std::string_view r1, std::string_view r2,
                           std::string_view r3, std::string_view r4, std::string_view r5) {
    return checked_field(name, 5) + std::string(10, ' ') + checked_field(attribute, 5) + checked_field(r1, 10) +
           checked_field(r2, 10) + "0.0000E+00" + checked_field(r3, 10) + checked_field(r4, 10) + checked_field(r5, 10);
}

// The 80 columns of a connection record; the last column is always the rendering of 0.0.
inline std::string connection(std::string_view first, std::string_view second, std::string_view attribute,
                              std::string_view r1, std::string_view r2, std::string_view r3, std::string_view r4) {
    return checked_field(first, 5) + checked_field(second, 5) + std::string(15, ' ') + checked_field(attribute, 5) +
           checked_field(r1, 10) + checked_field(r2, 10) + checked_field(r3, 10) + checked_field(r4, 10) + "0.0000E+00";
}

// The records of the worked example's lines "1 1 1.0 2.5 0.0 -1.0 0.5",
// "105 2 1.0e3 0.0 1.5 2.5 -3.25" and the connection "1 105 1 0.5 0.5 1.0 -1.0".
inline const std::string kElementOne =
    element("    1", "    1", "0.1000E+01", "0.2500E+01", "0.0000E+00", "-.1000E+01", "0.5000E+00");
inline const std::string kElementTwo =
    element("  A 5", "    2", "0.1000E+04", "0.0000E+00", "0.1500E+01", "0.2500E+01", "-.3250E+01");
inline const std::string kConnectionOne =
    connection("    1", "  A 5", "    1", "0.5000E+00", "0.5000E+00", "0.1000E+01", "-.1000E+01");

// The worked example's export and the MESH it gives.
inline const std::string kWorkedExport =
    "2 1\nh\n1 1 1.0 2.5 0.0 -1.0 0.5\n105 2 1.0e3 0.0 1.5 2.5 -3.25\nh\n1 105 1 0.5 0.5 1.0 -1.0\n";
inline const std::string kWorkedExportMesh =
    records({"ELEME", kElementOne, kElementTwo, " ", "CONNE", kConnectionOne, " "});

// A generated export of `elements` element lines (the worked example's two, by turns) and
// `connections` connection lines, large enough for a buffer to be handed over many times.
// Cut: the counts announce one element more, whose line is cut in half, so the run ends
// with failure 24 and MESH holds "ELEME" and every element record before it.
struct GeneratedExport {
    std::string input;
    std::string mesh;  // MESH after the run
};

inline GeneratedExport generated_export(int elements, int connections, bool cut = false) {
    const char* const lines[] = {"1 1 1.0 2.5 0.0 -1.0 0.5\n", "105 2 1.0e3 0.0 1.5 2.5 -3.25\n"};
    const std::string* const element_records[] = {&kElementOne, &kElementTwo};
    GeneratedExport out;
    out.input = std::to_string(cut ? elements + 1 : elements) + " " + std::to_string(connections) + "\nelements\n";
    out.mesh = records({"ELEME"});
    for (int i = 0; i < elements; ++i) {
        out.input += lines[i % 2];
        out.mesh += records({*element_records[i % 2]});
    }
    if (cut) {
        out.input += "1 1 1.0 2.5";
        return out;
    }
    out.input += "connections\n";
    out.mesh += records({" ", "CONNE"});
    for (int i = 0; i < connections; ++i) {
        out.input += "1 105 1 0.5 0.5 1.0 -1.0\n";
        out.mesh += records({kConnectionOne});
    }
    out.mesh += records({" "});
    return out;
}

// The line of a severe report for unit 1 or 2, with "%s" or "%m" for the file's full path.
inline std::string severe_report(int number, std::string_view text, int unit) {
    return "forrtl: severe (" + std::to_string(number) + "): " + std::string(text) + ", unit " + std::to_string(unit) +
           ", file " + (unit == 1 ? "%s" : "%m") + "\r\n";
}

// The two records of the stop at an element number that cannot be named (`number` as the
// message shows it), each followed by the terminator.
inline std::string overflow_message(std::string_view number, std::string_view terminator = "\r\n") {
    const std::string first =
        "NUMBER OF ELEMENTS READ SO FAR, " + std::string(number) + ", EXCEEDS ALLOWABLE MAXIMUM OF 359999 ELEMENTS.";
    return records({first, "MODIFICATION OF THIS PROGRAM IS NECESSARY TO CONTINUE."}, terminator);
}

// The warning of an ill-formed FOR_FMT_TERMINATOR.
inline const std::string kTerminatorWarning =
    "forrtl: warning (96): FOR_FMT_TERMINATOR environment variable was ignored:erroneous syntax\r\n";

// An older MESH, longer than anything the cases write: none of it may survive a run that wrote a record.
inline std::string longer_old_mesh() {
    std::string old;
    for (int i = 0; i < 200; ++i) old += "OLD RECORD " + std::to_string(i) + " OF A LARGER, EARLIER MESH\r\n";
    return old;
}

enum class StderrMatch {
    Whole,       // standard error is exactly the expected text
    FirstLines,  // standard error begins with the expected text (a call-stack listing may follow)
};

struct MeshCase {
    std::string name{};
    std::optional<std::string> input{};     // mesh_export.txt; nothing: the file does not exist
    std::optional<std::string> old_mesh{};  // MESH before the run; nothing: no MESH
    std::vector<std::pair<std::string, std::string>> env{};
    int status = 0;
    std::optional<std::string> mesh{};  // MESH after the run; nothing: it must not exist
    // Standard error; "%s" stands for the full path name of mesh_export.txt in the case's
    // directory, "%m" for that of MESH.
    std::string err{};
    StderrMatch match = StderrMatch::Whole;
    // Further files of the directory before the run (name, bytes), and what given files hold
    // after it (nothing: the file must not exist; "%s" and "%m" as in `err`).
    std::vector<std::pair<std::string, std::string>> files{};
    std::vector<std::pair<std::string, std::optional<std::string>>> files_after{};
    // Shapes the directory once the files are written: modes, a directory in place of a file.
    void (*prepare)(const test_support::TempDir&) = nullptr;
    // The case needs file modes that refuse access: it runs as a user whom they bind.
    bool refused_access = false;
    // The program may run on one processor only, where it reads on the conversion's thread.
    bool one_processor = false;
    // Checks MESH in place of `mesh` where it is no plain file (a directory, a link to a device).
    void (*check_mesh)(const test_support::TempDir&) = nullptr;
    // What the program finds around it at its start: closed streams, limits, ignored signals.
    test_support::Surroundings surroundings{};
    // Runs on a thread of the test while the program runs (it feeds or drains a FIFO of the
    // directory) and tells what it saw, which must then be `seen` ("%s" and "%m" as in
    // `err`). The program is started once
    // it has called `ready` (or returned).
    std::function<void(const test_support::TempDir&, std::string& seen, const std::function<void()>& ready)> alongside{};
    std::optional<std::string> seen{};
};

inline std::ostream& operator<<(std::ostream& os, const MeshCase& c) { return os << c.name; }

// Variations of a case. An older MESH that the failing run must leave exactly as it was:
inline MeshCase leaving_old_mesh(MeshCase c, const std::string& old) {
    c.name += "LeavesOldMesh";
    c.old_mesh = old;
    c.mesh = old;
    return c;
}

// Records collected into larger writes:
inline MeshCase buffered(MeshCase c) {
    c.name += "Buffered";
    c.env.emplace_back("FORT_BUFFERED", "yes");
    return c;
}

// Confined to one processor (Linux only; skipped elsewhere):
inline MeshCase on_one_processor(MeshCase c) {
    c.name += "OneProcessor";
    c.one_processor = true;
    return c;
}

// Without a call-stack listing, so that the report lines are the whole of standard error:
inline MeshCase without_traceback(MeshCase c) {
    c.env.emplace_back("FOR_DISABLE_STACK_TRACE", "1");
    return c;
}

inline std::string case_name(const ::testing::TestParamInfo<MeshCase>& info) { return info.param.name; }

inline std::string with_path(std::string text, const std::string& path, std::string_view marker = "%s") {
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + path.size()))
        text.replace(at, marker.size(), path);
    return text;
}

// `text` with the full path names of the directory's two files in place of "%s" and "%m".
inline std::string with_paths(const std::string& text, const test_support::TempDir& dir) {
    return with_path(with_path(text, dir.full_path_of("mesh_export.txt")), dir.full_path_of("MESH"), "%m");
}

// Makes a symbolic link for a case, or skips the case where the system makes none (Wine; a
// Windows user without the privilege). A case's preparation may skip it so.
inline void symlink_or_skip(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    if (error) GTEST_SKIP() << "no symbolic link can be made here: " << error.message();
}

// MESH as a symbolic link to the device that is always full: every write is refused for
// want of space.
inline void mesh_links_to_full_device(const test_support::TempDir& dir) {
#if defined(_WIN32)
    (void)dir;
    GTEST_SKIP() << "Windows has no device that is always full";
#else
    symlink_or_skip("/dev/full", dir.path() / "MESH");
#endif
}
inline void mesh_still_links_to_full_device(const test_support::TempDir& dir) {
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "MESH"));
    EXPECT_EQ(std::filesystem::read_symlink(dir.path() / "MESH"), "/dev/full");
}

// The platform-text line of a write refused for want of space, ahead of report 38.
inline const std::string kNoSpaceLine = "forrtl: No space left on device\r\n";

// A file's bytes as its owner reads them. A case may have taken the owner's read permission
// away, which binds the tests of an ordinary user (not root's): it is given back for the read
// and taken away again.
inline std::optional<std::string> read_as_owner(const test_support::TempDir& dir, std::string_view name) {
    namespace fs = std::filesystem;
    const fs::path file = dir.path() / name;
    std::error_code error;
    const fs::perms mode = fs::status(file, error).permissions();
    const bool lifted = !error && fs::exists(file, error) && (mode & fs::perms::owner_read) == fs::perms::none;
    if (lifted) fs::permissions(file, fs::perms::owner_read, fs::perm_options::add);
    std::optional<std::string> bytes = dir.read_file(name);
    if (lifted) fs::permissions(file, mode);
    return bytes;
}

// Sets the case up in a fresh directory, runs the program and checks what it left behind.
inline void check_case(const MeshCase& c) {
    std::vector<std::string> prefix;
    std::string program = MESHCONV_EXE;
    if (c.refused_access) {
        const RefusingUser& user = refusing_user();
        if (!user.available) GTEST_SKIP() << user.why;
        prefix = user.prefix;
        program = user.program;
    }
    if (c.one_processor) {
#if !defined(__linux__)
        GTEST_SKIP() << "confining a run to one processor is tested on Linux";
#endif
        const std::vector<std::string> confined = one_processor_prefix();
        if (confined.empty()) {
            ADD_FAILURE() << "no processor to confine the run to";
            return;
        }
        prefix.insert(prefix.begin(), confined.begin(), confined.end());
    }
    test_support::TempDir dir;
    if (c.input) dir.write_file("mesh_export.txt", *c.input);
    if (c.old_mesh) dir.write_file("MESH", *c.old_mesh);
    for (const auto& [name, bytes] : c.files) dir.write_file(name, bytes);
    if (c.refused_access) open_to_other_users(dir);
    if (c.prepare) {
        c.prepare(dir);
        if (::testing::Test::IsSkipped()) return;
    }
    auto env = program_environment();
    for (const auto& [name, value] : c.env) env.set(name, value);

    std::string seen;
    std::thread peer;
    std::promise<void> set_up;
    std::once_flag once;
    const std::function<void()> ready = [&] { std::call_once(once, [&] { set_up.set_value(); }); };
    if (c.alongside) {
        peer = std::thread([&] {
            c.alongside(dir, seen, ready);
            ready();
        });
        set_up.get_future().wait();
    }
    const auto run = run_meshconv(dir, env, prefix, c.surroundings, program);
    if (peer.joinable()) peer.join();
    if (c.seen) {
        EXPECT_EQ(seen, with_paths(*c.seen, dir)) << "what the other end of the FIFO saw";
    }

    EXPECT_TRUE(run.exited_with(c.status)) << "ended with " << run.describe_end() << ", stderr:\n" << run.err;
    EXPECT_EQ(run.out, "") << "nothing goes to standard output";
    const std::string err = with_paths(c.err, dir);
    if (c.match == StderrMatch::Whole) {
        EXPECT_EQ(run.err, err);
    } else {
        EXPECT_EQ(run.err.substr(0, err.size()), err) << "whole stderr:\n" << run.err;
    }

    if (c.check_mesh) {
        c.check_mesh(dir);
    } else if (c.mesh) {
        EXPECT_EQ(dir.read_file("MESH"), c.mesh);
        expect_no_room_reserved_behind(dir.path() / "MESH");
    } else {
        EXPECT_FALSE(dir.has_file("MESH")) << "MESH must not be created";
    }
    if (c.input) {
        EXPECT_EQ(read_as_owner(dir, "mesh_export.txt"), c.input) << "the export is never written";
    }
    for (const auto& [name, bytes] : c.files_after) {
        if (bytes) {
            EXPECT_EQ(read_as_owner(dir, name), with_paths(*bytes, dir)) << name;
        } else {
            EXPECT_FALSE(dir.has_file(name)) << name << " must not be created";
        }
    }
}

}  // namespace e2e
