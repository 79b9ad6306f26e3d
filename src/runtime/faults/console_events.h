// Console events (Ctrl-C, Ctrl-Break, the console window closed) during the run.
#pragma once

namespace runtime {

// Registers on_console_event with the platform's console-control mechanism.
void install_console_event_handler();

}  // namespace runtime
