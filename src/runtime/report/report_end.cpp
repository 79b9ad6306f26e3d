/*
 * Turns the severity of a delivered report into the next step of the run and carries that step
 * out. The decision is a pure function of severity, settings and exception, while act_on performs
 * it through a ProcessControl, so the same sequence serves ordinary reports and those made during
 * a fault. The two controls differ in how they close units and end the process. Unit closing goes
 * through installed hooks and is skipped until they are set.
 */
#include "runtime/report/report_end.h"

#include <atomic>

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

namespace {

// Function pointers, read without a lock (also while a fault is handled).
std::atomic<void (*)()> g_close_units{nullptr};
std::atomic<void (*)()> g_close_units_after_fault{nullptr};

void call_if_installed(const std::atomic<void (*)()>& hook) {
    // Loaded once, so the pointer tested is the pointer called, even if another thread installs
    // hooks in between.
    if (void (*const close)() = hook.load()) close();
}

class PlatformProcessControl final : public ProcessControl {
public:
    void close_all_units() override { call_if_installed(g_close_units); }
    void breakpoint_trap() override { platform::breakpoint_trap(); }
    [[noreturn]] void abnormal_termination() override {
        claim_run_end();
        platform::abnormal_termination();
    }
    [[noreturn]] void exit_process(int status) override { exit_run(status); }
};

class FaultProcessControl final : public ProcessControl {
public:
    void close_all_units() override { call_if_installed(g_close_units_after_fault); }
    void breakpoint_trap() override { platform::breakpoint_trap(); }
    [[noreturn]] void abnormal_termination() override {
        claim_run_end_after_fault();
        platform::abnormal_termination();
    }
    [[noreturn]] void exit_process(int status) override { exit_run_now(status); }
};

PlatformProcessControl g_platform_control;
FaultProcessControl g_fault_control;

}  // namespace

void install_unit_closing(UnitClosing closing) {
    g_close_units.store(closing.close);
    g_close_units_after_fault.store(closing.close_after_fault);
}

ProcessControl& platform_process_control() { return g_platform_control; }

ProcessControl& fault_process_control() { return g_fault_control; }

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
