#include "runtime/fault_path/fault_path.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/stack_walk.h"
#include "record_io/failure_numbers.h"
#include "runtime/end/run_end.h"
#include "runtime/fault_path/normal_operations.h"
#include "runtime/fault_path/prepared/fault_preparation.h"
#include "runtime/report/exception_context.h"
#include "runtime/report/report_area.h"
#include "runtime/report/report_deliver.h"
#include "runtime/report/report_end.h"
#include "runtime/report/report_settings.h"
#include "runtime/report/report_turn.h"
#include "runtime/report/run_operations.h"
#include "runtime/units/unit_table.h"

namespace runtime {
namespace {

// The fault path's io: the report files opened by their prepared names with plain system
// calls and kept off the units' files by the identities the units published, only the static
// report area, few attempts at the report lock.
class FaultReportIo final : public PlatformReportIo {
public:
    bool append_to_file(const char* path, std::string_view bytes) override {
        const ReportTurn turn;
        return turn.granted() && !names_run_file_by_prepared_name(path) &&
               platform::append_to_file_after_fault(path, bytes);
    }
    bool redirect_standard_error(const char* path) override {
        return !names_run_file_by_prepared_name(path) && platform::redirect_standard_error_after_fault(path);
    }
    ReportArea allocate(std::size_t size) override {
        if (size == kReportAreaSize) return take_static_report_area();
        return {};
    }
    bool heap_allowed() const override { return false; }
    // The faulting thread itself may hold the report lock.
    int lock_attempts() const override { return 20000; }

private:
    bool names_run_file_by_prepared_name(const char* path) const {
        const UnitTable* const units = fault_preparation().units.load();
        return units != nullptr && units->connects(platform::path_identity_after_fault(path));
    }
};

// The fault path's control: the units closed without waiting (once the run has made them),
// the process ended without exit routines.
class FaultProcessControl final : public PlatformProcessControl {
public:
    void close_all_units() override {
        if (fault_preparation().units.load() != nullptr) close_units_in_fault_state();
    }
    [[noreturn]] void abnormal_termination() override {
        claim_run_end_within_bound();
        platform::abnormal_termination();
    }
    [[noreturn]] void exit_process(int status) override { exit_run_now(status); }
};

// Both implementations of the report's operations; what they read stands in the run's fault
// preparation. Made before main runs and never destroyed.
struct ReportOperations {
    RunReportIo run_io;
    RunProcessControl run_process;
    FaultReportIo fault_io;
    FaultProcessControl fault_process;
};

constinit ReportOperations g_operations;

// No template of the catalogue takes more than three arguments.
constexpr std::size_t kMaxArgs = 8;

void deliver_in_fault_state(int number, const ExceptionContext* context, std::initializer_list<ReportArg> args) {
    ReportArg all[kMaxArgs];
    std::size_t count = 0;
    for (const ReportArg& arg : args) {
        if (count < kMaxArgs) all[count++] = arg;
    }
    const ReportRequest request{number, {all, count}, 0, context};
    const EndOfReport end = deliver_report(request, read_report_settings(), g_operations.fault_io, report_run_state());
    act_on(end, number, g_operations.fault_process);
}

// The file name is already released when a close fails, so the report names no file; the
// process ends at once.
[[noreturn]] void report_close_failure(int number, platform::ErrorCode) {
    report_in_fault_state(failure::kCloseError, {std::int64_t(number), std::string_view("\"Unknown\"")});
    exit_run_now(failure::kCloseError);
}

}  // namespace

void prepare_fault_path() {
    fault_preparation().units.store(&unit_table());
    install_run_operations(g_operations.run_io, g_operations.run_process);
    platform::prepare_stack_walk();
}

void report_program_exception(int number, const platform::FaultRecord& fault, bool hand_on,
                              std::initializer_list<ReportArg> args) {
    ExceptionContext context;
    deliver_in_fault_state(number, exception_report_context(context, fault, hand_on), args);
}

void report_in_fault_state(int number, std::initializer_list<ReportArg> args) {
    deliver_in_fault_state(number, exception_context(), args);
}

void close_units_in_fault_state() {
    claim_run_end_within_bound();
    release_exception_context();
    unit_table().close_listed_without_waiting(&report_close_failure);
}

}  // namespace runtime
