// Placeholder: replaced by the real implementation.
#include "runtime/run.h"
#include <cstdlib>

namespace runtime {
void start_run() { std::abort(); }
int end_run() { std::abort(); }
void record_exit_status(int) { std::abort(); }
void stop_run(std::string_view, int) { std::abort(); }
}
