/*
 * Builds the settings afresh from the environment and the platform on each call, so a changed
 * variable shows in the next report.
 */
#include "runtime/report_settings.h"

#include "platform/process.h"
#include "runtime/env.h"

namespace runtime {

ReportSettings read_report_settings() {
    ReportSettings s;
    s.debugger_attached = platform::debugger_attached();
    // An attached debugger sets the flag by itself; the variables are then not consulted.
    s.debugger_flag =
        s.debugger_attached || env_flag("FOR__IS_DEBUGGER_PRESENT") || env_flag("FOR_DEBUGGER_IS_PRESENT");
    s.no_traceback = env_flag("FOR_DISABLE_STACK_TRACE");
    s.display_off = env_flag("FOR_DISABLE_DIAGNOSTIC_DISPLAY");
    s.dump_on_severe = env_flag("quon_dump_flag") || env_flag("vantrel_dump_flag");
    s.log_file = platform::environment_variable("FOR_DIAGNOSTIC_LOG_FILE");
    s.standard_error_file = platform::environment_variable("FORT0");
    return s;
}

}  // namespace runtime
