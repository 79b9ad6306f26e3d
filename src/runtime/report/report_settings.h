// The environment variables that steer a report, read into one record so that the report's
// decisions can be made (and tested) without touching the environment.
#pragma once

namespace runtime {

struct ReportSettings {
    bool debugger_attached = false;  // the platform sees a debugger attached to the process
    // A debugger is attached, or FOR__IS_DEBUGGER_PRESENT or FOR_DEBUGGER_IS_PRESENT is true.
    bool debugger_flag = false;
    bool no_traceback = false;    // FOR_DISABLE_STACK_TRACE
    bool display_off = false;     // FOR_DISABLE_DIAGNOSTIC_DISPLAY
    bool dump_on_severe = false;  // quon_dump_flag or vantrel_dump_flag
    bool verbose_listing = false;  // FOR_ENABLE_VERBOSE_STACK_TRACE or TBK_ENABLE_VERBOSE_STACK_TRACE
    const char* log_file = nullptr;             // FOR_DIAGNOSTIC_LOG_FILE; nullptr when unset
    const char* standard_error_file = nullptr;  // FORT0; nullptr when unset
};

// The variables that steer the handling of a program exception.
struct ExceptionSettings {
    bool ignore_exceptions = false;  // FOR_IGNORE_EXCEPTIONS
    bool debugger_assumed = false;   // FOR__IS_DEBUGGER_PRESENT
};

// Reads every variable a report or a program exception consults into storage of its own;
// start_run calls it once (the program never changes its environment), so that a report made
// while a fault is handled reads no environment and needs no memory.
void take_report_settings_snapshot();

// The settings of the snapshot (taken now if start_run has not taken it), with the debugger
// asked about as things stand now.
ReportSettings read_report_settings();
ExceptionSettings read_exception_settings();

}  // namespace runtime
