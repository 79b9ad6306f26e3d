// Memory held back from the start of the run for the moment memory runs out.
#pragma once

namespace runtime {

// Sets aside a small reserve. An allocation that fails gives the reserve back and is tried
// again; the failure after that is thrown as usual, and the exception that reports it (which
// needs a little memory of its own) finds room. False when there is no memory even for the
// reserve: the run then ends with failure 41, reported in the run's fixed report area. Called
// first thing in the run.
bool hold_memory_reserve();

}  // namespace runtime
