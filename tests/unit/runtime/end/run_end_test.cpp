// The once-only end of the run: the thread that claims it ends the process, a second thread
// that comes to end the run waits, and an end after a fault waits only a bounded time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/process.h"
#include "runtime/end/run_end.h"

namespace {

using namespace std::chrono_literals;

TEST(RunEnd, TheThreadThatClaimedTheEndEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::atomic<bool> claimed{false};
            std::thread ending([] {
                runtime::claim_run_end();
                claimed = true;
                std::this_thread::sleep_for(300ms);  // closing the units, say
                platform::write_standard_error("first\n");
                runtime::exit_run(7);
            });
            while (!claimed) std::this_thread::yield();
            runtime::exit_run(3);  // waits here until the process is gone
        },
        testing::ExitedWithCode(7), "^first\n$");
}

TEST(RunEnd, TheClaimingThreadMayClaimAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            runtime::claim_run_end();
            runtime::claim_run_end();
            runtime::exit_run(9);
        },
        testing::ExitedWithCode(9), "");
}

TEST(RunEnd, AfterAFaultAnotherThreadsEndIsAwaitedForABoundedTime) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The other thread claimed the end and never finishes it (it waits for a lock the faulting
    // thread holds): the fault's end goes ahead after the bound, with its own status.
    EXPECT_EXIT(
        {
            static std::atomic<bool> claimed{false};
            std::thread([] {
                runtime::claim_run_end();
                claimed = true;
                platform::wait_for_process_end();
            }).detach();
            while (!claimed) std::this_thread::yield();
            const auto start = std::chrono::steady_clock::now();
            runtime::claim_run_end_within_bound();
            const auto waited = std::chrono::steady_clock::now() - start;
            if (waited >= 2s && waited < 10s) platform::write_standard_error("bounded\n");
            runtime::exit_run_now(157);
        },
        testing::ExitedWithCode(157), "^bounded\n$");
}

}  // namespace
