// Whose turn it is to emit a report. Reports come from the conversion's thread and from the
// thread that handles a console event; their lines must not interleave, and once a thread has
// begun to end the run (an event's report), no report of another thread follows its own.
#pragma once

#include <string_view>

#include "runtime/fault_path/prepared/report_spin_lock.h"

namespace runtime {

// Held while a report's bytes go to one destination (standard error, the log file). Taking it
// waits for another thread's emission in progress, a bounded time only (ReportSpinLock's
// budget): an emission blocked for good (a full pipe nobody reads) is gone ahead of.
// Plain atomics and sleeps: usable while a fault is handled.
class ReportTurn {
public:
    ReportTurn();
    ~ReportTurn();
    ReportTurn(const ReportTurn&) = delete;
    ReportTurn& operator=(const ReportTurn&) = delete;

    // False once another thread has begun to end the run, or once reports are silenced: the
    // bytes are then dropped.
    bool granted() const { return granted_; }

private:
    bool held_;
    bool granted_;
};

// From now on no report is emitted by any thread: for the end of a run whose own report
// could not be written in time, which must not wait for that destination again.
void silence_reports();

// Writes text that belongs with the reports (the stop text) to standard error in its turn.
void write_standard_error_in_turn(std::string_view bytes);

}  // namespace runtime
