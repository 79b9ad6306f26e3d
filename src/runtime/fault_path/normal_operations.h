// The normal run's operations of a report, which know the units: a report keeps off the files
// the units hold, and a severe one closes the units, waiting for their locks. The fault path's
// own of the same interfaces stand in fault_path.cpp.
#pragma once

#include <atomic>

#include "runtime/report/report_deliver.h"
#include "runtime/report/report_end.h"
#include "runtime/units/unit_table.h"

namespace runtime {

class RunReportIo final : public PlatformReportIo {
public:
    // `units` is the table once the run has made it, nullptr before.
    explicit constexpr RunReportIo(const std::atomic<UnitTable*>& units) : units_(units) {}

protected:
    bool names_run_file(const char* path) override;

private:
    const std::atomic<UnitTable*>& units_;
};

class RunProcessControl final : public PlatformProcessControl {
public:
    void close_all_units() override;
};

}  // namespace runtime
