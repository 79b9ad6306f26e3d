/*
 * Reads move through the input string and writes through the file, each with its own position.
 * Sizes and calls are recorded before a preset error is returned, so refused requests count too.
 */
#include "support/memory_channel.h"

#include <algorithm>
#include <cstring>

namespace test_support {

record_io::ReadResult MemoryChannel::read(std::span<char> into) {
    read_requests_.push_back(into.size());
    if (read_error_ != 0) return {0, read_error_};
    // Once the input is used up this is 0, and the result is zero bytes without an error.
    std::size_t n = std::min(into.size(), input_.size() - input_pos_);
    if (read_limit_ != 0) n = std::min(n, read_limit_);
    if (n != 0) std::memcpy(into.data(), input_.data() + input_pos_, n);
    input_pos_ += n;
    return {n, 0};
}

record_io::ErrorCode MemoryChannel::write(std::span<const char> bytes) {
    writes_.push_back(bytes.size());
    if (write_error_ != 0) return write_error_;
    // Grows the file only past its end: a first write of 4 bytes over 10 preset ones keeps the
    // last 6.
    if (file_.size() < file_pos_ + bytes.size()) file_.resize(file_pos_ + bytes.size());
    std::memcpy(file_.data() + file_pos_, bytes.data(), bytes.size());
    file_pos_ += bytes.size();
    return 0;
}

record_io::ErrorCode MemoryChannel::set_end() {
    ++set_end_calls_;
    if (set_end_error_ != 0) return set_end_error_;
    // Drops whatever lies behind the write position, such as those 6 bytes.
    file_.resize(file_pos_);
    return 0;
}

}  // namespace test_support
