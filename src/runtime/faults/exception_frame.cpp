/*
 * Both overloads hand the body to the platform's guarded runner, with on_program_exception as the
 * filter that answers a fault.
 */
#include "runtime/faults/exception_frame.h"

#include "platform/exceptions.h"
#include "runtime/faults/program_exception.h"

namespace runtime {

void run_in_exception_frame(void (*body)(void* context), void* context) {
    platform::run_guarded(body, context, on_program_exception);
}

void run_in_exception_frame(void (*body)()) { platform::run_guarded(body, on_program_exception); }

}  // namespace runtime
