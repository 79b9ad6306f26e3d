// Console events as signals, each case in a child process of its own: which signal is which
// event, the handler on its own thread, and what is left to the defaults.
#include "platform/console_signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace {

using platform::ConsoleEvent;

std::thread::id g_main_thread;

// Exit status 40 + the event's number; 99 when the handler ran on the main thread.
[[noreturn]] void exit_by_event(ConsoleEvent event) {
    _exit(std::this_thread::get_id() == g_main_thread ? 99 : 40 + static_cast<int>(event));
}

void leave_to_default(ConsoleEvent) {}

// The main thread goes on meanwhile; the event thread ends the process.
[[noreturn]] void start_and_send(platform::ConsoleEventHandler handler, int signal) {
    g_main_thread = std::this_thread::get_id();
    platform::start_console_event_thread(handler);
    kill(getpid(), signal);
    for (;;) sleep(1);
}

class ConsoleSignalsDeathTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ConsoleSignalsDeathTest, EachSignalReachesTheHandlerOnItsOwnThreadAsItsEvent) {
    struct Case {
        int signal;
        ConsoleEvent event;
    };
    const Case cases[] = {
        {SIGINT, ConsoleEvent::Interrupt},
        {SIGQUIT, ConsoleEvent::Break},
        {SIGHUP, ConsoleEvent::WindowClosed},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(start_and_send(exit_by_event, c.signal), testing::ExitedWithCode(40 + static_cast<int>(c.event)), "")
            << "signal " << c.signal;
    }
}

TEST_F(ConsoleSignalsDeathTest, AnEventTheHandlerLeavesGetsTheSignalsDefault) {
    EXPECT_EXIT(start_and_send(leave_to_default, SIGINT), testing::KilledBySignal(SIGINT), "");
    EXPECT_EXIT(start_and_send(leave_to_default, SIGHUP), testing::KilledBySignal(SIGHUP), "");
}

TEST_F(ConsoleSignalsDeathTest, TerminationKeepsItsDefault) {
    EXPECT_EXIT(start_and_send(exit_by_event, SIGTERM), testing::KilledBySignal(SIGTERM), "");
}

[[noreturn]] void ignore_hangup_then_interrupt() {
    signal(SIGHUP, SIG_IGN);
    g_main_thread = std::this_thread::get_id();
    platform::start_console_event_thread(exit_by_event);
    kill(getpid(), SIGHUP);
    kill(getpid(), SIGINT);
    for (;;) sleep(1);
}

TEST_F(ConsoleSignalsDeathTest, ASignalIgnoredFromTheStartStaysIgnored) {
    EXPECT_EXIT(ignore_hangup_then_interrupt(), testing::ExitedWithCode(40 + static_cast<int>(ConsoleEvent::Interrupt)), "");
}

[[noreturn]] void report_mask_of_a_later_thread() {
    platform::start_console_event_thread(exit_by_event);
    std::thread([] {
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        const bool all = sigismember(&mask, SIGINT) && sigismember(&mask, SIGQUIT) && sigismember(&mask, SIGHUP);
        _exit(all && !sigismember(&mask, SIGTERM) ? 7 : 8);
    }).join();
    _exit(9);
}

TEST_F(ConsoleSignalsDeathTest, ThreadsStartedLaterHaveTheEventSignalsBlocked) {
    EXPECT_EXIT(report_mask_of_a_later_thread(), testing::ExitedWithCode(7), "");
}

}  // namespace
