// Console events: the interrupt key, the break key, the console window closed, log-off and
// shut-down. The handler runs on a thread of its own while the program's threads go on.
#pragma once

namespace platform {

enum class ConsoleEvent { Interrupt, Break, WindowClosed, LogOff, Shutdown };

// Called on the event thread. It may end the process; when it returns, the event gets the
// platform's default handling.
using ConsoleEventHandler = void (*)(ConsoleEvent event);

// Starts delivering console events to `handler`. Call it once, before any other thread of the
// program exists: on POSIX the event signals are blocked in the calling thread, so every
// thread started later has them blocked too, and are taken by a thread of the program's own.
// An event the process was started with ignored stays ignored.
void start_console_event_thread(ConsoleEventHandler handler);

}  // namespace platform
