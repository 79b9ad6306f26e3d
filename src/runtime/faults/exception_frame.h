// The exception frame the conversion and its reading thread run in.
#pragma once

namespace runtime {

// Runs `body(context)` inside the run environment's exception frame: a processor fault is
// reported as a numbered failure and ends the run, unless its report lets the run go on, when
// `body` is abandoned there and this returns.
void run_in_exception_frame(void (*body)(void* context), void* context);

// The same for a plain function.
void run_in_exception_frame(void (*body)());

}  // namespace runtime
