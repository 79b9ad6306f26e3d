/*
 * Sizes a blank-filled record area whose terminator room stays outside the column count through
 * every growth.
 */
#include "record_io/output_record.h"

#include <algorithm>
#include <stdexcept>

namespace record_io {

void OutputRecord::allocate() {
    if (area_.empty()) area_.assign(kInitialColumns + kTerminatorRoom, ' ');
}

void OutputRecord::reserve(std::size_t needed) {
    const std::size_t have = columns();
    if (needed <= have) return;
    const std::size_t limit = area_.max_size() - kTerminatorRoom;
    if (needed > limit) throw std::length_error("record area");
    const std::size_t step = std::max({std::size_t{512}, have / 8, needed - have});
    // Here have is below limit, so the subtraction cannot wrap; from 132 columns, a request for
    // 133 gives 644.
    const std::size_t grown = step > limit - have ? limit : have + step;
    area_.resize(grown + kTerminatorRoom, ' ');
}

}  // namespace record_io
