// Placeholder: replaced by the real implementation.
#include "runtime/traceback.h"
#include <cstdlib>

namespace runtime {
// The listing is not written yet.
void write_traceback(ReportBuffer&, const platform::FaultRecord*) {}
}
