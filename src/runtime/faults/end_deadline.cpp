#include "runtime/faults/end_deadline.h"

#include <exception>
#include <thread>

#include "platform/process.h"
#include "runtime/end/run_end.h"
#include "runtime/report/report_turn.h"
#include "runtime/units/units.h"

namespace runtime {
namespace {

// Takes over the end from the event's thread, which is stuck, and ends it: the units closed as
// the event closes them, waiting for a file being written within the time the deadline leaves.
[[noreturn]] void close_units_and_end(int status) {
    take_over_run_end();
    close_all_units(std::chrono::duration_cast<std::chrono::milliseconds>(kClosingAtTheDeadline) / 2);
    platform::end_process_now(status);
}

[[noreturn]] void end_at_deadline(int status) {
    std::this_thread::sleep_for(kEndDeadline);
    silence_reports();
    try {
        std::thread(close_units_and_end, status).detach();
    } catch (const std::exception&) {  // no thread: the closing is passed over
    }
    std::this_thread::sleep_for(kClosingAtTheDeadline);
    platform::end_process_now(status);
}

}  // namespace

void arm_end_deadline(int status) {
    try {
        std::thread(end_at_deadline, status).detach();
    } catch (const std::exception&) {  // std::system_error, or std::bad_alloc for its state
    }
}

}  // namespace runtime
