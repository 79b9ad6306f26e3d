#include "runtime/report/report.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "platform/process.h"
#include "runtime/end/run_end.h"
#include "runtime/report/exception_context.h"
#include "runtime/report/report_deliver.h"
#include "runtime/report/report_end.h"
#include "runtime/report/report_settings.h"
#include "runtime/report/run_operations.h"

namespace runtime {
namespace {

// No template of the catalogue takes more than three arguments.
constexpr std::size_t kMaxArgs = 8;

// Up to kMaxArgs arguments: the unit's first, when there is one.
struct Arguments {
    ReportArg all[kMaxArgs];
    std::size_t count = 0;

    void add(const ReportArg& arg) {
        if (count < kMaxArgs) all[count++] = arg;
    }
    void add(std::initializer_list<ReportArg> args) {
        for (const ReportArg& arg : args) add(arg);
    }
};

// Room for a unit's file name, which has at most 256 characters.
constexpr std::size_t kFileNameRoom = 260;

// The settings of the snapshot; where it could not be taken for want of memory, the report
// still goes to standard error with the defaults.
ReportSettings settings_or_defaults() {
    try {
        return read_report_settings();
    } catch (const std::bad_alloc&) {
        ReportSettings defaults;
        defaults.debugger_attached = platform::debugger_attached();
        defaults.debugger_flag = defaults.debugger_attached;
        return defaults;
    }
}

void report(int number, const UnitRef* unit, std::initializer_list<ReportArg> args) {
    ReportIo& io = platform_report_io();
    ReportRunState& state = report_run_state();
    const ReportSettings settings = settings_or_defaults();
    EndOfReport end;
    try {
        Arguments all;
        platform::ErrorCode saved_error = 0;
        // A copy, without the heap: the report shows the name even if the unit is disposed of
        // meanwhile.
        char file_name[kFileNameRoom];
        if (unit) {
            if (unit->saved_error) {
                saved_error = *unit->saved_error;
                *unit->saved_error = 0;
            }
            const std::size_t length = std::min(unit->file_name.size(), sizeof file_name);
            std::copy_n(unit->file_name.data(), length, file_name);
            all.add(std::int64_t{unit->number});
            all.add(std::string_view(file_name, length));
        }
        all.add(args);
        const ReportRequest request{number, {all.all, all.count}, saved_error, exception_context()};
        end = deliver_report(request, settings, io, state);
    } catch (const std::bad_alloc&) {
        end = deliver_memory_notice(number, exception_context(), settings, io, state);
    }
    act_on(end, number, platform_process_control());
}

[[noreturn]] void fail(int number, const UnitRef* unit, std::initializer_list<ReportArg> args) {
    report(number, unit, args);
    // A report that lets the run go on still ends it here, with the units closed.
    platform_process_control().close_all_units();
    exit_run(number);
}

}  // namespace

void report_failure(int number, std::initializer_list<ReportArg> args) { report(number, nullptr, args); }

void report_failure(int number, const UnitRef& unit, std::initializer_list<ReportArg> args) {
    report(number, &unit, args);
}

void fail_run(int number, std::initializer_list<ReportArg> args) { fail(number, nullptr, args); }

void fail_run(int number, const UnitRef& unit, std::initializer_list<ReportArg> args) { fail(number, &unit, args); }

}  // namespace runtime
