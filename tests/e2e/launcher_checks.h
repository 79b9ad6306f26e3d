// What the launcher's tests on both systems ask of run_program: the request they start their
// child with, and the checks whose expectations do not depend on the system.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"

namespace test_support {

inline ProgramResult run_child(std::string program, std::vector<std::string> arguments, Environment env,
                               std::chrono::milliseconds timeout, std::filesystem::path dir) {
    ProgramRequest request;
    request.program = std::move(program);
    request.arguments = std::move(arguments);
    request.environment = std::move(env);
    request.timeout = timeout;
    request.working_directory = std::move(dir);
    return run_program(request);
}

// A child that wrote "out\r\n\0x" to standard output, "err\n" to standard error and exited 24.
inline void expect_both_streams_and_status(const ProgramResult& r) {
    EXPECT_TRUE(r.exited_with(24)) << r.describe_end();
    EXPECT_EQ(r.out, std::string("out\r\n\0x", 7));
    EXPECT_EQ(r.err, "err\n");
}

// A child that wrote 1000000 bytes to standard output and 300000 to standard error.
inline void expect_output_larger_than_a_pipe(const ProgramResult& r) {
    EXPECT_TRUE(r.exited_with(0)) << r.describe_end();
    EXPECT_EQ(r.out.size(), 1000000u);
    EXPECT_EQ(r.err.size(), 300000u);
}

// The inherited environment with RUN_PROGRAM_SET=a=b, RUN_PROGRAM_GONE set then unset, and the
// FOR_ONE and FOR_TWO it set removed by their prefix.
inline Environment edited_environment() {
    auto env = Environment::inherited();
    env.set("RUN_PROGRAM_SET", "a=b").set("RUN_PROGRAM_GONE", "x").unset("RUN_PROGRAM_GONE");
    env.set("FOR_ONE", "1").set("FOR_TWO", "2").unset_prefix("FOR_");
    return env;
}

// Runs `start_child` (a child that would outlive its 300 ms limit) and checks that it was ended
// at the limit, well before it would have ended by itself.
template <class StartChild>
void expect_killed_at_the_timeout(StartChild start_child) {
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult r = start_child(std::chrono::milliseconds(300));
    EXPECT_EQ(r.end, ProgramResult::End::TimedOut) << r.describe_end();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A program that does not exist fails to launch, and the failure names it.
inline void expect_launch_failure(const std::string& program) {
    ProgramRequest request;
    request.program = program;
    request.environment = Environment::inherited();
    const auto r = run_program(request);
    EXPECT_EQ(r.end, ProgramResult::End::LaunchFailed);
    EXPECT_NE(r.failure.find(program), std::string::npos) << r.failure;
}

}  // namespace test_support
