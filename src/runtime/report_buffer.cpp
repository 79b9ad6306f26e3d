// Placeholder: replaced by the real implementation.
#include "runtime/report_buffer.h"
#include <cstdlib>

namespace runtime {
std::size_t ReportBuffer::append(std::string_view) { std::abort(); }
}
