// The one object a fault's report reads: everything it needs, made before anything can go
// wrong and read afterwards with no memory taken, no lock waited for. The normal run's reports
// read the same object, so that both paths see the same settings, areas and units.
//   - the report settings, taken from the environment once (the file names with them, whose
//     prepared forms the platform keeps for opening them after a fault);
//   - the two static report areas;
//   - the run's unit table, whose fixed list holds the units and the file identities they
//     publish as they connect;
//   - the run-wide exception context (runtime/report/exception_context.h);
//   - the reports' run-wide state: the once-only redirection of standard error with its lock,
//     the turn in which a report's bytes are emitted, and whether reports are silenced.
// The stack walk's module table and standard error's prepared handle stay in the platform,
// which alone may call the system to make them.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/fault.h"
#include "runtime/fault_path/prepared/report_spin_lock.h"
#include "runtime/traceback/traceback.h"

namespace runtime {

class UnitTable;

// The environment variables a report or a program exception consults, as the run found them.
struct PreparedSettings {
    bool debugger_assumed = false;   // FOR__IS_DEBUGGER_PRESENT
    bool debugger_variable = false;  // FOR__IS_DEBUGGER_PRESENT or FOR_DEBUGGER_IS_PRESENT
    bool no_traceback = false;
    bool display_off = false;
    bool dump_on_severe = false;
    bool verbose_listing = false;
    bool ignore_exceptions = false;
    std::optional<std::string> log_file;
    std::optional<std::string> standard_error_file;
};

// Two areas, each twice the listing's room so that its text can take a CR before every LF in
// place: a fault's report finds one free while another thread's report (a console event's,
// say) holds the other.
struct PreparedReportAreas {
    static constexpr int kCount = 2;
    static constexpr std::size_t kAreaSize = 2 * kListingAreaSize;
    char bytes[kCount][kAreaSize] = {};
    std::atomic<bool> held[kCount] = {};
};

// The run-wide state of the reports: the once-only redirection and the lock it shares with
// the platform-text line.
struct ReportRunState {
    ReportSpinLock lock;
    bool redirection_done = false;
};

struct ExceptionContext {
    const platform::FaultRecord* fault = nullptr;  // in a report's copy: the exception reported
    bool hand_on_to_debugger = false;              // the exception goes on to a debugger after its report
    bool passed_to_debugger = false;               // that hand-on has happened once
};

struct FaultPreparation {
    // Filled once, before any other thread of the run exists, then `settings_taken` is set;
    // read-only afterwards.
    PreparedSettings settings;
    std::atomic<bool> settings_taken{false};
    PreparedReportAreas areas;
    // Set once the run has made its table; nullptr before.
    std::atomic<UnitTable*> units{nullptr};
    // The context in static storage: creating it cannot fail, and a thread that still holds
    // the pointer after the release touches valid memory. `current_exception_context` points
    // to it from its creation until its release.
    ExceptionContext exception_context;
    std::atomic<ExceptionContext*> current_exception_context{nullptr};
    ReportRunState report_state;
    // Held while a report's bytes go to one destination (report_turn.h).
    ReportSpinLock emission_lock;
    std::atomic<bool> reports_silenced{false};
};

FaultPreparation& fault_preparation();

}  // namespace runtime
