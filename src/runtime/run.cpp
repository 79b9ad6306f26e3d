#include "runtime/run.h"

#include <atomic>
#include <string>
#include <vector>

#include "platform/process.h"
#include "runtime/console_events.h"
#include "runtime/env.h"
#include "runtime/exception_context.h"
#include "runtime/memory_reserve.h"
#include "runtime/run_settings.h"
#include "runtime/unit_table.h"

namespace runtime {
namespace {

std::atomic<int> g_exit_status{0};

// Kept for the run as the process gave it; the conversion takes no arguments.
std::vector<std::string>& command_line() {
    static auto* const words = new std::vector<std::string>;
    return *words;
}

}  // namespace

void start_run() {
    // Before any file is opened, so that none takes the place of a closed standard stream.
    platform::open_missing_standard_streams();
    platform::ignore_write_signals();
    hold_memory_reserve();
    unit_table();
    create_exception_context();
    install_console_event_handler();
    if (env_flag("FOR_NOERROR_DIALOGS")) platform::disable_error_dialogs();
    command_line() = platform::command_line_words();
    read_run_settings();
}

void record_exit_status(int status) { g_exit_status.store(status); }

int end_run() {
    close_all_units();
    return g_exit_status.load();
}

void stop_run(std::string_view stop_text, int status) {
    if (!stop_text.empty()) platform::write_standard_error(stop_text);
    close_all_units();
    platform::exit_process(status);
}

}  // namespace runtime
