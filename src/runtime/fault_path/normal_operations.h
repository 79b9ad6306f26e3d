// The normal run's operations of a report, which know the units: a report keeps off the files
// the units hold, and a severe one closes the units, waiting for their locks. The fault path's
// own of the same interfaces stand in fault_path.cpp.
#pragma once

#include "runtime/report/report_deliver.h"
#include "runtime/report/report_end.h"
#include "runtime/units/unit_table.h"

namespace runtime {

// Reads the unit table from the run's fault preparation, where the run sets it once made.
class RunReportIo final : public PlatformReportIo {
protected:
    bool names_run_file(const char* path) override;
};

class RunProcessControl final : public PlatformProcessControl {
public:
    void close_all_units() override;
};

}  // namespace runtime
