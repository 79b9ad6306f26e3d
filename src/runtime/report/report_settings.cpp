#include "runtime/report/report_settings.h"

#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "runtime/env/env.h"
#include "runtime/fault_path/prepared/fault_preparation.h"

namespace runtime {
namespace {

const PreparedSettings& snapshot() {
    FaultPreparation& prepared = fault_preparation();
    if (!prepared.settings_taken.load(std::memory_order_acquire)) take_report_settings_snapshot();
    return prepared.settings;
}

// The pointer leads into the string held by the snapshot and lasts only while that string is left
// unchanged, so the snapshot must not be taken again while settings read from it are in use.
const char* text_of(const std::optional<std::string>& value) { return value ? value->c_str() : nullptr; }

}  // namespace

void take_report_settings_snapshot() {
    PreparedSettings s;
    s.debugger_assumed = env_flag("FOR__IS_DEBUGGER_PRESENT");
    s.debugger_variable = s.debugger_assumed || env_flag("FOR_DEBUGGER_IS_PRESENT");
    s.no_traceback = env_flag("FOR_DISABLE_STACK_TRACE");
    s.display_off = env_flag("FOR_DISABLE_DIAGNOSTIC_DISPLAY");
    s.dump_on_severe = env_flag("quon_dump_flag") || env_flag("vantrel_dump_flag");
    s.verbose_listing = env_flag("TBK_ENABLE_VERBOSE_STACK_TRACE") || env_flag("FOR_ENABLE_VERBOSE_STACK_TRACE");
    s.ignore_exceptions = env_flag("FOR_IGNORE_EXCEPTIONS");
    s.log_file = platform::environment_variable("FOR_DIAGNOSTIC_LOG_FILE");
    s.standard_error_file = platform::environment_variable("FORT0");
    // A report after a fault opens these files with nothing from the heap: their names are
    // made ready for that now.
    if (s.log_file) platform::prepare_path_for_fault(s.log_file->c_str());
    if (s.standard_error_file) platform::prepare_path_for_fault(s.standard_error_file->c_str());
    FaultPreparation& prepared = fault_preparation();
    prepared.settings = std::move(s);
    prepared.settings_taken.store(true, std::memory_order_release);
}

ReportSettings read_report_settings() {
    const PreparedSettings& s = snapshot();
    ReportSettings settings;
    settings.debugger_attached = platform::debugger_attached();
    settings.debugger_flag = settings.debugger_attached || s.debugger_variable;
    settings.no_traceback = s.no_traceback;
    settings.display_off = s.display_off;
    settings.dump_on_severe = s.dump_on_severe;
    settings.verbose_listing = s.verbose_listing;
    settings.log_file = text_of(s.log_file);
    settings.standard_error_file = text_of(s.standard_error_file);
    return settings;
}

ExceptionSettings read_exception_settings() {
    const PreparedSettings& s = snapshot();
    ExceptionSettings settings;
    settings.ignore_exceptions = s.ignore_exceptions;
    settings.debugger_assumed = s.debugger_assumed;
    return settings;
}

}  // namespace runtime
