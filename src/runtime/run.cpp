#include "runtime/run.h"

#include "platform/process.h"
#include "record_io/failure_numbers.h"
#include "runtime/command_line.h"
#include "runtime/end/run_end.h"
#include "runtime/env/env.h"
#include "runtime/fault_path/fault_path.h"
#include "runtime/faults/console_events.h"
#include "runtime/memory_reserve.h"
#include "runtime/report/exception_context.h"
#include "runtime/report/report.h"
#include "runtime/report/report_settings.h"
#include "runtime/report/report_turn.h"
#include "runtime/units/unit_settings.h"
#include "runtime/units/units.h"

namespace runtime {

void start_run() {
    // Before any file is opened, so that none takes the place of a closed standard stream.
    platform::open_missing_standard_streams();
    platform::ignore_write_signals();
    const bool reserve_held = hold_memory_reserve();
    create_exception_context();
    take_report_settings_snapshot();
    // Without memory even for the reserve nothing else can be had, not even an exception's:
    // the report is made at once, in the run's fixed area.
    if (!reserve_held) fail_run(failure::kNoMemory);
    prepare_fault_path();
    install_console_event_handler();
    if (env_flag("FOR_NOERROR_DIALOGS")) platform::disable_error_dialogs();
    keep_command_line();
    read_unit_settings();
}

int end_run() {
    close_all_units();
    return recorded_exit_status();
}

void stop_run(std::string_view stop_text, int status) {
    if (!stop_text.empty()) write_standard_error_in_turn(stop_text);
    close_all_units();
    exit_run(status);
}

}  // namespace runtime
