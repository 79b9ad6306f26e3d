// The end of the run: claimed once, by one thread, and the exit status it ends with. Every
// part of the run environment ends the process through here; it needs nothing but the platform.
#pragma once

namespace runtime {

// Records the exit status of a report that lets the run go on (the latest one counts).
void record_exit_status(int status);

// The status recorded last, 0 when none was.
int recorded_exit_status();

// Claims the end of the run for the calling thread, which then closes the units and ends the
// process; the run ends once. A second thread that comes to end the run waits until the
// process is gone; the thread that claimed it may claim it again.
void claim_run_end();

// claim_run_end for the fault path: another thread that claimed the end gets a bounded time
// to finish it, after which this thread goes on to end the process itself (the other may be
// waiting for a lock the faulting thread holds).
void claim_run_end_within_bound();

// Claims the end for the calling thread only when no thread (this one included) has claimed
// it yet; true when it did. Plain atomics: safe in a signal handler.
bool claim_run_end_if_unclaimed();

// True when a thread other than the calling one has claimed the end of the run: from then on
// that thread's report is the last one. Plain atomics: safe while a fault is handled.
bool run_end_claimed_elsewhere();

// Makes the calling thread the one that ends the run, whichever thread claimed it before: for
// the end that another thread began and could not finish in time.
void take_over_run_end();

// Claims the end (see claim_run_end) and ends the process with `status` through the normal
// exit path.
[[noreturn]] void exit_run(int status);

// Ends the process with `status` at once, without exit routines: after a processor fault, or
// from a thread that ends the run while another one still runs.
[[noreturn]] void exit_run_now(int status);

}  // namespace runtime
