#include "runtime/run.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/stack_walk.h"
#include "runtime/console_events.h"
#include "runtime/env.h"
#include "runtime/exception_context.h"
#include "runtime/memory_reserve.h"
#include "runtime/report_settings.h"
#include "runtime/run_settings.h"
#include "runtime/unit_table.h"

namespace runtime {
namespace {

std::atomic<int> g_exit_status{0};

// The thread that ends the run; 0 until one claims it.
std::atomic<std::uint64_t> g_ending_thread{0};

// How long a fault waits for another thread that is ending the run.
constexpr int kWaitAfterFaultMs = 3000;
constexpr int kWaitStepMs = 10;

// True when the calling thread holds the claim now, false when another thread holds it.
bool try_claim() {
    const std::uint64_t self = platform::current_thread_id();
    std::uint64_t holder = 0;
    return g_ending_thread.compare_exchange_strong(holder, self) || holder == self;
}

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
    take_report_settings_snapshot();
    platform::prepare_stack_walk();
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
    exit_run(status);
}

void claim_run_end() {
    if (!try_claim()) platform::wait_for_process_end();
}

void claim_run_end_after_fault() {
    for (int waited = 0; !try_claim(); waited += kWaitStepMs) {
        if (waited >= kWaitAfterFaultMs) return;
        platform::sleep_milliseconds(kWaitStepMs);
    }
}

void exit_run(int status) {
    claim_run_end();
    platform::exit_process(status);
}

void exit_run_now(int status) {
    claim_run_end_after_fault();
    platform::end_process_now(status);
}

}  // namespace runtime
