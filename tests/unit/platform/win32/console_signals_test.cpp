// Console events on Windows: the system's control handler brings each event to the program's
// handler on a thread other than the main one, and leaves alone what the program handles itself.
#include "platform/console_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/win32/console_routine.h"
#include "runtime/run.h"

namespace {

using platform::ConsoleEvent;

std::vector<ConsoleEvent> g_events;
void record(ConsoleEvent event) { g_events.push_back(event); }

// Calls the registered routine on a thread of its own, as the system does for an event.
BOOL deliver(DWORD control_type) {
    BOOL result = TRUE;
    std::thread([&] { result = platform::win32::console_control_routine(control_type); }).join();
    return result;
}

// A process started without a console (as under Wine in a test run) cannot be sent a console
// event: it gets a console of its own first. Standard error stays where the test reads it.
bool own_console() {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    FreeConsole();
    const bool made = AllocConsole() != FALSE;
    SetStdHandle(STD_ERROR_HANDLE, error);
    return made;
}

DWORD g_main_thread = 0;

TEST(Win32ConsoleEventsDeathTest, AnInterruptReachesTheHandlerOnAnotherThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            g_main_thread = GetCurrentThreadId();
            if (!own_console()) ExitProcess(90);
            platform::start_console_event_thread([](ConsoleEvent event) {
                platform::write_standard_error(GetCurrentThreadId() != g_main_thread ? "event thread\n" : "main thread\n");
                platform::exit_process(event == ConsoleEvent::Interrupt ? 200 : 91);
            });
            if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) ExitProcess(92);
            Sleep(20000);  // the main thread goes on while the event is handled
            ExitProcess(93);
        },
        ::testing::ExitedWithCode(200), "^event thread\n$");
}

// The run's own handler, as meshconv registers it: report 200 with the event's word and a
// listing, then the event's exit status (the death test reads the report's CR LF as it likes,
// so the patterns take either). An interrupt through the system's own call; the break
// and the closing through the registered routine, for want of a way to send them here.
TEST(Win32ConsoleEventsDeathTest, TheRunReportsEachEventAndEndsWithItsStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!own_console()) ExitProcess(90);
            runtime::start_run();
            GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            Sleep(20000);
            ExitProcess(93);
        },
        ::testing::ExitedWithCode(200),
        "^forrtl: error \\(200\\): program aborting due to control-C event.?\nImage  +PC  +Routine  +Line  +Source +.?\n");
    EXPECT_EXIT(
        {
            runtime::start_run();
            deliver(CTRL_BREAK_EVENT);
            ExitProcess(93);
        },
        ::testing::ExitedWithCode(1), "^forrtl: error \\(200\\): program aborting due to control-BREAK event.?\nImage ");
    EXPECT_EXIT(
        {
            runtime::start_run();
            deliver(CTRL_CLOSE_EVENT);
            ExitProcess(93);
        },
        ::testing::ExitedWithCode(2), "^forrtl: error \\(200\\): program aborting due to window-CLOSE event.?\nImage ");
}

// Break, close, log-off and shut-down cannot be generated for a process here (Wine refuses a
// break to the whole console, and only the system closes a console window or ends a session),
// so the registered routine is called as the system would call it.
TEST(Win32ConsoleEvents, EachControlTypeBecomesItsEventThenTheDefaultHandling) {
    platform::start_console_event_thread(record);
    g_events.clear();
    EXPECT_FALSE(deliver(CTRL_C_EVENT));
    EXPECT_FALSE(deliver(CTRL_BREAK_EVENT));
    EXPECT_FALSE(deliver(CTRL_CLOSE_EVENT));
    EXPECT_FALSE(deliver(CTRL_LOGOFF_EVENT));
    EXPECT_FALSE(deliver(CTRL_SHUTDOWN_EVENT));
    EXPECT_FALSE(deliver(1234));  // no event of ours
    const std::vector<ConsoleEvent> expected = {ConsoleEvent::Interrupt, ConsoleEvent::Break, ConsoleEvent::WindowClosed,
                                                ConsoleEvent::LogOff, ConsoleEvent::Shutdown};
    EXPECT_EQ(g_events, expected);
    SetConsoleCtrlHandler(platform::win32::console_control_routine, FALSE);
}

void program_interrupt_handler(int) {}

TEST(Win32ConsoleEvents, AnEventThatTheProgramHandlesItselfIsLeftToIt) {
    platform::start_console_event_thread(record);
    g_events.clear();
    std::signal(SIGINT, program_interrupt_handler);
    std::signal(SIGBREAK, SIG_IGN);
    EXPECT_FALSE(deliver(CTRL_C_EVENT));
    EXPECT_FALSE(deliver(CTRL_BREAK_EVENT));
    EXPECT_TRUE(g_events.empty());
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGBREAK, SIG_DFL);
    EXPECT_FALSE(deliver(CTRL_C_EVENT));
    EXPECT_EQ(g_events, std::vector<ConsoleEvent>{ConsoleEvent::Interrupt});
    SetConsoleCtrlHandler(platform::win32::console_control_routine, FALSE);
}

}  // namespace
