#include "runtime/report/report_end.h"

#include "platform/process.h"
#include "runtime/end/run_end.h"

namespace runtime {

EndOfReport end_of_report(Severity severity, const ReportSettings& settings, ExceptionLink exception) {
    switch (severity) {
        case Severity::Severe:
            // Returning, even for a severe row, lets the exception travel on to the debugger;
            // ending the process here would prevent that.
            if (exception.belongs && exception.goes_to_debugger) return EndOfReport::Return;
            // Tested before dump_on_severe, so with the debugger flag set a severe report never
            // ends in an abort.
            if (settings.debugger_flag) {
                return settings.debugger_attached ? EndOfReport::CloseTrapAndExit : EndOfReport::CloseAndExit;
            }
            return settings.dump_on_severe ? EndOfReport::CloseAndAbort : EndOfReport::CloseAndExit;
        case Severity::Error:
            if (settings.debugger_flag && settings.debugger_attached && !exception.belongs) {
                return EndOfReport::TrapThenReturn;
            }
            return EndOfReport::Return;
        case Severity::Plain:
        case Severity::Info:
        case Severity::Warning: break;
    }
    return EndOfReport::Return;
}

void PlatformProcessControl::breakpoint_trap() { platform::breakpoint_trap(); }

void PlatformProcessControl::abnormal_termination() {
    claim_run_end();
    platform::abnormal_termination();
}

void PlatformProcessControl::exit_process(int status) { exit_run(status); }

// Comes back to the caller only for Return and TrapThenReturn. For number 29 and CloseTrapAndExit,
// the units are closed, 29 is recorded, the trap is raised, and the process exits with 29 if
// execution continues.
void act_on(EndOfReport end, int number, ProcessControl& process) {
    if (end == EndOfReport::Return) return;
    if (end == EndOfReport::TrapThenReturn) {
        process.breakpoint_trap();
        return;
    }
    // Units are closed before any abort, trap or exit, since control may not come back from those.
    process.close_all_units();
    if (end == EndOfReport::CloseAndAbort) process.abnormal_termination();
    if (end == EndOfReport::CloseTrapAndExit) {
        // A debugger may hand the trap back to the program, whose exception filter then takes
        // it as the debugger's own breakpoint and lets the run end normally: that end must
        // still carry the failure number.
        record_exit_status(number);
        process.breakpoint_trap();
    }
    process.exit_process(number);
}

}  // namespace runtime
