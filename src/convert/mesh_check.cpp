/*
 * Hands the collected findings to their reporters; a zero status leaves the run's exit status
 * untouched.
 */
#include "convert/mesh_check.h"

#include "runtime/end/run_end.h"

namespace convert {

void report_mesh_check(const MeshCheck& check) {
    report_names_check(check.names());
    report_values_check(check.values());
    if (const int status = check.status(); status != 0) runtime::record_exit_status(status);
}

}  // namespace convert
