// Memory held back from the start of the run for the moment memory runs out.
#pragma once

namespace runtime {

// Sets aside a small reserve. An allocation that fails gives the reserve back and is tried
// again; the failure after that is thrown as usual, and the exception that reports it (which
// needs a little memory of its own) finds room. Without memory even for the reserve, the run
// ends at once with the notice of failure 41. Called first thing in the run.
void hold_memory_reserve();

}  // namespace runtime
