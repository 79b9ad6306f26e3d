// Between the POSIX stack walker and the fault handler: a walk over a damaged stack may
// fault, and the handler then ends the walk instead of the process.
#pragma once

namespace platform::posix {

// Called first by the fault handler: when this thread is walking its stack, leaves the walk
// (the walk ends at the last good frame) and does not return; otherwise returns at once.
void leave_faulting_walk();

}  // namespace platform::posix
