// A guarded call: processor faults raised while it runs are handed to a filter, as a
// structured exception handler does on Windows.
#pragma once

#include <type_traits>
#include <utility>

#include "platform/fault.h"

namespace platform {

// The filter's answer. Handled: the guarded call is abandoned and run_guarded returns; its
// frames are left without being unwound (locks they hold stay held).
// ContinueSearch: the platform's default handling of the fault follows (the process dies by it,
// or a debugger receives it).
enum class FaultAnswer { Handled, ContinueSearch };

// Called on the faulting thread while the fault is being handled, on a stack of its own, so a
// stack overflow can still be reported. The filter may end the process itself.
using FaultFilter = FaultAnswer (*)(const FaultRecord& fault);

// Runs `body(context)` on the calling thread with its faults going to `filter` (faults of
// other threads get the platform's default handling). True when `body` returned, false when
// the filter answered Handled.
bool run_guarded(void (*body)(void* context), void* context, FaultFilter filter);

// run_guarded for a function or a lambda.
template <typename Body>
bool run_guarded(Body&& body, FaultFilter filter) {
    using Callable = std::decay_t<Body>;
    Callable callable(std::forward<Body>(body));
    return run_guarded([](void* context) { (*static_cast<Callable*>(context))(); }, &callable, filter);
}

}  // namespace platform
