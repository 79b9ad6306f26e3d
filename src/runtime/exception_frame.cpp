// Placeholder: replaced by the real implementation.
#include "runtime/run.h"
#include <cstdlib>

namespace runtime {
// No exception frame yet: the body runs as it is.
void run_in_exception_frame(void (*body)()) { body(); }
}
