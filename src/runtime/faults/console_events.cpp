#include "runtime/faults/console_events.h"

#include <chrono>
#include <string_view>

#include "platform/console_signals.h"
#include "platform/process.h"
#include "record_io/failure_numbers.h"
#include "runtime/end/run_end.h"
#include "runtime/fault_path/fault_path.h"
#include "runtime/faults/end_deadline.h"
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

const HandledEvent* handled_event(platform::ConsoleEvent event) {
    for (const HandledEvent& handled : kHandledEvents) {
        if (handled.event == event) return &handled;
    }
    return nullptr;
}

// How long the event thread waits in all for the units that the conversion is writing, so
// that their records reach the file: far longer than any record write takes; a write that
// is blocked (a full pipe) is passed over when it is up.
constexpr std::chrono::milliseconds kWaitForWrites{2000};

// Runs on the event thread while the conversion goes on: claims the end of the run (an event
// that comes once the run has begun to end otherwise is left alone), reports, closes the units
// (waiting a bounded time for one the conversion is writing) and ends the process; a report
// that cannot be written (standard error a pipe nobody reads) is passed over at the deadline. The end
// from outside (Terminate) closes the units without a report and leaves the rest to the
// signal's default action, so the parent sees the process ended by its signal. Log-off and
// shut-down are left to the platform. The process ends without exit routines: the conversion's
// thread still runs (its reports dropped, it goes on at once), and the static objects that the
// exit routines destroy (the report's operations, the unit table) are in its use; the units are
// closed by then, and nothing else the run writes waits in a buffer.
void on_console_event(platform::ConsoleEvent event) {
    if (event == platform::ConsoleEvent::Terminate) {
        claim_run_end();
        close_all_units(kWaitForWrites);
        return;
    }
    if (const HandledEvent* handled = handled_event(event)) {
        claim_run_end();
        arm_end_deadline(handled->exit_status);
        report_failure(failure::kConsoleEvent, {handled->word});
        close_all_units(kWaitForWrites);
        exit_run_now(handled->exit_status);
    }
}

// The same in a signal handler on the conversion's thread, where no event thread could be
// started: the rules of a processor fault's end (the report in the fixed area, only tried
// locks, no heap, no exit routines). The handler may have interrupted that very thread while
// it ended the run: an event that comes then is dropped (an end from outside still ends the
// process by its signal).
bool on_console_event_in_signal_handler(platform::ConsoleEvent event) {
    if (event == platform::ConsoleEvent::Terminate) {
        if (claim_run_end_if_unclaimed()) close_units_in_fault_state();
        return true;
    }
    const HandledEvent* handled = handled_event(event);
    if (handled == nullptr) return true;
    if (!claim_run_end_if_unclaimed()) return false;
    report_in_fault_state(failure::kConsoleEvent, {handled->word});
    close_units_in_fault_state();
    exit_run_now(handled->exit_status);
}

}  // namespace

void install_console_event_handler() {
    platform::start_console_event_thread(on_console_event, on_console_event_in_signal_handler);
}

}  // namespace runtime
