// Console events: the interrupt key, the break key, the console window closed, log-off and
// shut-down, and (POSIX) the signals that end a process from outside. The handler runs on a
// thread of its own while the program's threads go on.
#pragma once

namespace platform {

// Terminate: the process is told to end from outside (SIGTERM, SIGUSR1, SIGUSR2, SIGALRM at
// their default action; a job scheduler's time limit or a kill). Never delivered on Windows.
enum class ConsoleEvent { Interrupt, Break, WindowClosed, LogOff, Shutdown, Terminate };

// Called on the event thread. It may end the process; when it returns, the event gets the
// platform's default handling (for a POSIX signal: the process ends by that signal).
using ConsoleEventHandler = void (*)(ConsoleEvent event);

// The same in a signal handler: returns true when the event is to get the platform's default
// handling, false when it is to be dropped.
using SignalEventHandler = bool (*)(ConsoleEvent event);

// Starts delivering console events to `handler`. Call it once, before any other thread of the
// program exists: on POSIX the event signals are blocked in the calling thread, so every
// thread started later has them blocked too, and are taken by a thread of the program's own.
// An event the process was started with ignored stays ignored.
//
// Where that thread cannot be started (POSIX: the system refuses a new thread), the events go
// to `in_signal_handler` instead, called in a signal handler on the thread that started the
// events (threads started under EventSignalsBlocked never take them), with the same meaning:
// it must keep to what is safe in a signal handler, and may drop the event.
void start_console_event_thread(ConsoleEventHandler handler, SignalEventHandler in_signal_handler = nullptr);

// While one exists, the calling thread takes no event signals, so that a thread it starts
// meanwhile never takes them either. A no-op on Windows.
class EventSignalsBlocked {
public:
    EventSignalsBlocked();
    ~EventSignalsBlocked();
    EventSignalsBlocked(const EventSignalsBlocked&) = delete;
    EventSignalsBlocked& operator=(const EventSignalsBlocked&) = delete;

private:
    unsigned char saved_[128];  // the thread's signal mask before (a sigset_t on POSIX)
};

// True when the events were left to the signal handler because no thread could be started.
bool console_events_in_signal_handler();

// For tests: makes the next start_console_event_thread behave as if the system refused its
// thread.
void refuse_console_event_thread_for_test();

}  // namespace platform
