// Console events as signals, each case in a child process of its own: which signal is which
// event, the handler on its own thread, and what is left to the defaults.
#include "platform/console_signals.h"
#include "support/sanitizers.h"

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
        {SIGTERM, ConsoleEvent::Terminate},
        {SIGUSR1, ConsoleEvent::Terminate},
        {SIGUSR2, ConsoleEvent::Terminate},
        {SIGALRM, ConsoleEvent::Terminate},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(start_and_send(exit_by_event, c.signal), testing::ExitedWithCode(40 + static_cast<int>(c.event)), "")
            << "signal " << c.signal;
    }
}

// An end from outside that the handler returns from ends the process by that very signal.
TEST_F(ConsoleSignalsDeathTest, AnEventTheHandlerLeavesGetsTheSignalsDefault) {
    for (const int signal : {SIGINT, SIGHUP, SIGTERM, SIGUSR1}) {
        EXPECT_EXIT(start_and_send(leave_to_default, signal), testing::KilledBySignal(signal), "") << "signal " << signal;
    }
}

TEST_F(ConsoleSignalsDeathTest, OtherTerminatingSignalsKeepTheirDefault) {
    EXPECT_EXIT(start_and_send(exit_by_event, SIGPWR), testing::KilledBySignal(SIGPWR), "");
}

// Without the event thread the signal handler takes the events on the starting thread, and a
// thread started under EventSignalsBlocked never takes them.
bool g_drop = false;
bool exit_in_handler(ConsoleEvent event) {
    if (g_drop) return false;
    _exit(std::this_thread::get_id() == g_main_thread ? 60 + static_cast<int>(event) : 98);
}
bool keep_default(ConsoleEvent) { return true; }

[[noreturn]] void refuse_thread_and_send(platform::SignalEventHandler handler, int signal, bool from_other_thread) {
    g_main_thread = std::this_thread::get_id();
    platform::refuse_console_event_thread_for_test();
    platform::start_console_event_thread(exit_by_event, handler);
    if (!platform::console_events_in_signal_handler()) _exit(97);
    if (from_other_thread) {
        std::thread other;
        {
            const platform::EventSignalsBlocked blocked;
            other = std::thread([signal] { kill(getpid(), signal); });
        }
        other.join();
    } else {
        kill(getpid(), signal);
    }
    for (;;) sleep(1);
}

TEST_F(ConsoleSignalsDeathTest, WithoutTheThreadTheEventsReachTheSignalHandlerOnTheStartingThread) {
    for (const bool other : {false, true}) {
        // ThreadSanitizer's own thread does not block the signals, so the kernel may hand it a
        // signal sent from another thread, where the runtime keeps it pending for ever; and a
        // handler that ends the process inside the join leaves a thread it calls leaked.
        if (other && test_support::kThreadSanitizer) continue;
        EXPECT_EXIT(refuse_thread_and_send(exit_in_handler, SIGINT, other),
                    testing::ExitedWithCode(60 + static_cast<int>(ConsoleEvent::Interrupt)), "");
        EXPECT_EXIT(refuse_thread_and_send(exit_in_handler, SIGTERM, other),
                    testing::ExitedWithCode(60 + static_cast<int>(ConsoleEvent::Terminate)), "");
    }
    EXPECT_EXIT(refuse_thread_and_send(keep_default, SIGTERM, false), testing::KilledBySignal(SIGTERM), "");
}

[[noreturn]] void drop_then_finish() {
    g_drop = true;
    g_main_thread = std::this_thread::get_id();
    platform::refuse_console_event_thread_for_test();
    platform::start_console_event_thread(exit_by_event, exit_in_handler);
    kill(getpid(), SIGINT);
    _exit(5);
}

TEST_F(ConsoleSignalsDeathTest, AnEventTheSignalHandlerDropsChangesNothing) {
    EXPECT_EXIT(drop_then_finish(), testing::ExitedWithCode(5), "");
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
        bool all = true;
        for (const int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM}) {
            all = all && sigismember(&mask, signal);
        }
        _exit(all && !sigismember(&mask, SIGPWR) ? 7 : 8);
    }).join();
    _exit(9);
}

TEST_F(ConsoleSignalsDeathTest, ThreadsStartedLaterHaveTheEventSignalsBlocked) {
    EXPECT_EXIT(report_mask_of_a_later_thread(), testing::ExitedWithCode(7), "");
}

}  // namespace
