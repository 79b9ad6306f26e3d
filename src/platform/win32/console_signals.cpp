// Console events through the console control handler: the system calls it on a thread of its
// own for each event, while the program's threads go on.
#include "platform/console_signals.h"

#include <csignal>

#include "platform/win32/console_routine.h"

namespace platform {
namespace {

ConsoleEventHandler g_handler = nullptr;

// True when the program has a handler of its own for the signal that the C runtime raises
// for the event: the event is then left to the runtime's own control handler.
bool program_handles(int signal) {
    const auto previous = std::signal(signal, SIG_DFL);
    std::signal(signal, previous);
    return previous != SIG_DFL && previous != SIG_ERR;
}

}  // namespace

BOOL WINAPI win32::console_control_routine(DWORD control_type) {
    ConsoleEvent event;
    switch (control_type) {
        case CTRL_C_EVENT:
            if (program_handles(SIGINT)) return FALSE;
            event = ConsoleEvent::Interrupt;
            break;
        case CTRL_BREAK_EVENT:
            if (program_handles(SIGBREAK)) return FALSE;
            event = ConsoleEvent::Break;
            break;
        case CTRL_CLOSE_EVENT: event = ConsoleEvent::WindowClosed; break;
        case CTRL_LOGOFF_EVENT: event = ConsoleEvent::LogOff; break;
        case CTRL_SHUTDOWN_EVENT: event = ConsoleEvent::Shutdown; break;
        default: return FALSE;
    }
    if (g_handler != nullptr) g_handler(event);
    // The handler left the event alone: the next handler, in the end the system's default.
    return FALSE;
}

// The system starts the event threads itself. An interrupt the process was started with
// ignored (a new process group, say) is not delivered to any handler, so it stays ignored.
void start_console_event_thread(ConsoleEventHandler handler, SignalEventHandler) {
    g_handler = handler;
    SetConsoleCtrlHandler(win32::console_control_routine, TRUE);
}

// The system's event threads take no signals from the program's own threads.
EventSignalsBlocked::EventSignalsBlocked() : saved_{} {}
EventSignalsBlocked::~EventSignalsBlocked() = default;

bool console_events_in_signal_handler() { return false; }

void refuse_console_event_thread_for_test() {}

}  // namespace platform
