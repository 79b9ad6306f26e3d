// The processors the process may run on.
#pragma once

namespace platform {

// True when the calling thread may run on one processor only (an affinity mask of one
// processor, as set by taskset or start /affinity); false when it may use more, or when the
// system does not tell.
bool single_processor();

}  // namespace platform
