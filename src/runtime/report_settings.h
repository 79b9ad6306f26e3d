// The environment variables that steer a report, read into one record so that the report's
// decisions can be made (and tested) without touching the environment.
#pragma once

#include <optional>
#include <string>

namespace runtime {

struct ReportSettings {
    bool debugger_attached = false;  // the platform sees a debugger attached to the process
    // A debugger is attached, or FOR__IS_DEBUGGER_PRESENT or FOR_DEBUGGER_IS_PRESENT is true.
    bool debugger_flag = false;
    bool no_traceback = false;    // FOR_DISABLE_STACK_TRACE
    bool display_off = false;     // FOR_DISABLE_DIAGNOSTIC_DISPLAY
    bool dump_on_severe = false;  // quon_dump_flag or vantrel_dump_flag
    std::optional<std::string> log_file;           // FOR_DIAGNOSTIC_LOG_FILE
    std::optional<std::string> standard_error_file;  // FORT0
};

// Reads the settings from the environment and the platform, as they stand now.
ReportSettings read_report_settings();

}  // namespace runtime
