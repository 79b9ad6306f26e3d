/*
 * Ends the run with a report about the unit, after saving any nonzero platform code in it.
 */
#include "runtime/report/report.h"
#include "runtime/units/units.h"

namespace runtime {

void UnitFailure::fail(int number, record_io::ErrorCode code) {
    if (code != 0) unit_.saved_error = code;
    fail_run(number, unit_.reference());
}

}  // namespace runtime
