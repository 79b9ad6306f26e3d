/*
 * Copies bytes behind a report's text, cutting what does not fit, so length never passes capacity.
 */
#include "runtime/report_buffer.h"

#include <algorithm>

namespace runtime {

std::size_t ReportBuffer::append(std::string_view bytes) {
    if (!data) return 0;
    std::size_t n = std::min(bytes.size(), room());
    std::copy_n(bytes.data(), n, data.get() + length);
    length += n;
    return n;
}

}  // namespace runtime
