/*
 * Matches a report's path against the units by file identity, and passes the closing on.
 */
#include "runtime/fault_path/normal_operations.h"

#include "platform/files.h"
#include "runtime/fault_path/prepared/fault_preparation.h"
#include "runtime/units/units.h"

namespace runtime {

bool RunReportIo::names_run_file(const char* path) {
    const UnitTable* const units = fault_preparation().units.load();
    return units != nullptr && units->connects(platform::path_identity(path));
}

// Without the qualifier the call would recurse.
void RunProcessControl::close_all_units() { runtime::close_all_units(); }

}  // namespace runtime
