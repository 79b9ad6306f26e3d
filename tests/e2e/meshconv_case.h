// One end-to-end case of the built meshconv: the files of a fresh directory before the run,
// the environment, and everything the run must leave behind (exit status, console, MESH).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace e2e {

// The environment of every run: the test's own, without the variables that steer the
// program (so a developer's setting cannot change a case), plus the case's own settings.
inline test_support::Environment program_environment() {
    auto env = test_support::Environment::inherited();
    env.unset_prefix("FOR_").unset_prefix("FORT").unset_prefix("TBK_");
    env.unset("quon_dump_flag").unset("vantrel_dump_flag");
    return env;
}

// Runs the built program (through the launcher of a cross build) in `dir`.
inline test_support::ProgramResult run_meshconv(const test_support::TempDir& dir, test_support::Environment env) {
    test_support::ProgramRequest request;
    request.launcher = test_support::launcher_words(MESHCONV_LAUNCHER);
    request.program = MESHCONV_EXE;
    request.working_directory = dir.path();
    request.environment = std::move(env);
    // Generous: the sanitizer build runs the same cases, and a hang must still end the case.
    request.timeout = std::chrono::seconds(60);
    return test_support::run_program(request);
}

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
    // Standard error; "%s" stands for the full path name of mesh_export.txt in the case's directory.
    std::string err{};
    StderrMatch match = StderrMatch::Whole;
};

inline std::ostream& operator<<(std::ostream& os, const MeshCase& c) { return os << c.name; }

inline std::string case_name(const ::testing::TestParamInfo<MeshCase>& info) { return info.param.name; }

inline std::string with_path(std::string text, const std::string& path) {
    for (auto at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + path.size()))
        text.replace(at, 2, path);
    return text;
}

// Sets the case up in a fresh directory, runs the program and checks what it left behind.
inline void check_case(const MeshCase& c) {
    test_support::TempDir dir;
    if (c.input) dir.write_file("mesh_export.txt", *c.input);
    if (c.old_mesh) dir.write_file("MESH", *c.old_mesh);
    auto env = program_environment();
    for (const auto& [name, value] : c.env) env.set(name, value);

    const auto run = run_meshconv(dir, env);

    EXPECT_TRUE(run.exited_with(c.status)) << "ended with " << run.describe_end() << ", stderr:\n" << run.err;
    EXPECT_EQ(run.out, "") << "nothing goes to standard output";
    const std::string err = with_path(c.err, dir.full_path_of("mesh_export.txt"));
    if (c.match == StderrMatch::Whole) {
        EXPECT_EQ(run.err, err);
    } else {
        EXPECT_EQ(run.err.substr(0, err.size()), err) << "whole stderr:\n" << run.err;
    }

    if (c.mesh) {
        EXPECT_EQ(dir.read_file("MESH"), c.mesh);
    } else {
        EXPECT_FALSE(dir.has_file("MESH")) << "MESH must not be created";
    }
    if (c.input) {
        EXPECT_EQ(dir.read_file("mesh_export.txt"), c.input) << "the export is never written";
    }
}

}  // namespace e2e
