// The exception frame the conversion runs in.
#pragma once

namespace runtime {

// Runs `body` inside the run environment's exception frame: a processor fault is reported as
// a numbered failure and ends the run.
void run_in_exception_frame(void (*body)());

}  // namespace runtime
