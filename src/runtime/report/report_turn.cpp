#include "runtime/report/report_turn.h"

#include <atomic>

#include "platform/process.h"
#include "runtime/end/run_end.h"

namespace runtime {
namespace {

constinit ReportSpinLock g_emission_lock;
constinit std::atomic<bool> g_silenced{false};

}  // namespace

ReportTurn::ReportTurn()
    : held_(g_emission_lock.acquire()), granted_(!g_silenced.load() && !run_end_claimed_elsewhere()) {}

ReportTurn::~ReportTurn() {
    if (held_) g_emission_lock.release();
}

void silence_reports() { g_silenced.store(true); }

void write_standard_error_in_turn(std::string_view bytes) {
    const ReportTurn turn;
    if (turn.granted()) platform::write_standard_error(bytes);
}

}  // namespace runtime
