// The deadline of an end that a console event has begun: however its report fares, the
// process is gone with the event's status a bounded time after the event.
#pragma once

#include <chrono>

namespace runtime {

// How long the event's own end may take before the deadline ends the run: the event's report
// (which may wait ReportSpinLock::kMaxTotalPause for a report in progress), the wait for the
// units being written (two seconds) and the exit, with room to spare.
inline constexpr std::chrono::seconds kEndDeadline{6};

// How long the deadline's own closing of the units may take before the process ends without it.
inline constexpr std::chrono::seconds kClosingAtTheDeadline{2};

// Starts a thread that, kEndDeadline from now, silences the reports (a report still blocked,
// on a standard error nobody reads, is what holds the end up), closes the units on a thread of
// its own as the event would (waiting a bounded time for a file being written, the collected
// records written) and ends the process with `status` at once; the process ends with `status`
// kClosingAtTheDeadline later even if that closing is blocked too. Where no thread can be
// started, the end has no deadline.
void arm_end_deadline(int status);

}  // namespace runtime
