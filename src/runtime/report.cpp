// Placeholder: replaced by the real implementation.
#include "runtime/report.h"
#include <cstdlib>

namespace runtime {
void report_failure(int, Unit*, std::initializer_list<ReportArg>) { std::abort(); }
void fail_run(int, Unit*, std::initializer_list<ReportArg>) { std::abort(); }
}
