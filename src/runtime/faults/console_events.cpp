#include "runtime/faults/console_events.h"

#include <chrono>
#include <string_view>

#include "platform/console_signals.h"
#include "platform/process.h"
#include "record_io/failure_numbers.h"
#include "runtime/end/run_end.h"
#include "runtime/report/report.h"
#include "runtime/units/units.h"

namespace runtime {
namespace {

struct HandledEvent {
    platform::ConsoleEvent event;
    std::string_view word;  // fills "program aborting due to %s event"
    int exit_status;
};

// An interrupted conversion leaves a partial MESH, so Ctrl-C ends with the report's number
// rather than with the status of a successful run.
constexpr HandledEvent kHandledEvents[] = {
    {platform::ConsoleEvent::Interrupt, "control-C", 200},
    {platform::ConsoleEvent::Break, "control-BREAK", 1},
    {platform::ConsoleEvent::WindowClosed, "window-CLOSE", 2},
};

// How long the event thread waits in all for the units that the conversion is writing, so
// that their records reach the file: far longer than any record write takes; a write that
// is blocked (a full pipe) is passed over when it is up.
constexpr std::chrono::milliseconds kWaitForWrites{2000};

// Runs on the event thread while the conversion goes on: claims the end of the run (an event
// that comes once the run has begun to end otherwise is left alone), reports, closes the units
// (waiting a bounded time for one the conversion is writing) and ends the process. Log-off and
// shut-down are left to the platform.
void on_console_event(platform::ConsoleEvent event) {
    for (const HandledEvent& handled : kHandledEvents) {
        if (handled.event != event) continue;
        claim_run_end();
        report_failure(failure::kConsoleEvent, {handled.word});
        close_all_units(kWaitForWrites);
        exit_run(handled.exit_status);
    }
}

}  // namespace

void install_console_event_handler() { platform::start_console_event_thread(on_console_event); }

}  // namespace runtime
