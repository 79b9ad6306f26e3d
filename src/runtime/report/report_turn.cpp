#include "runtime/report/report_turn.h"

#include "platform/process.h"
#include "runtime/fault_path/prepared/fault_preparation.h"
#include "runtime/end/run_end.h"

namespace runtime {

ReportTurn::ReportTurn()
    : held_(fault_preparation().emission_lock.acquire()),
      granted_(!fault_preparation().reports_silenced.load() && !run_end_claimed_elsewhere()) {}

ReportTurn::~ReportTurn() {
    if (held_) fault_preparation().emission_lock.release();
}

void silence_reports() { fault_preparation().reports_silenced.store(true); }

void write_standard_error_in_turn(std::string_view bytes) {
    const ReportTurn turn;
    if (turn.granted()) platform::write_standard_error(bytes);
}

}  // namespace runtime
