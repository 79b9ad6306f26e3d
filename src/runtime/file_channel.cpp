/*
 * Moves a unit's bytes between the record layer and its file. Reads go straight to the platform;
 * writes collect in an optional buffer, which flush hands to write_through to be cut into pieces
 * of at most largest_write_ bytes. Release and configure drop collected bytes without writing
 * them, so flush must come first.
 */
#include "runtime/file_channel.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "runtime/report.h"
#include "runtime/units.h"

namespace runtime {

void FileChannel::configure(std::size_t largest_write, std::size_t buffer_size, std::size_t record_length) {
    release();
    // A piece size of zero would keep write_through looping for ever.
    largest_write_ = std::max<std::size_t>(largest_write, 1);
    if (buffer_size == 0) return;
    // Not value-initialised: a large buffer costs no memory until records fill it.
    buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size);
    capacity_ = buffer_size;
    // Room for two records: with a buffer of 1000 bytes and records of 100, write flushes once
    // more than 800 are used.
    flush_room_ = 2 * record_length;
}

void FileChannel::release() {
    buffer_.reset();
    capacity_ = 0;
    used_ = 0;
    flush_room_ = 0;
}

record_io::ReadResult FileChannel::read(std::span<char> into) {
    const platform::IoResult result = platform::read_file(unit_.file, into);
    return {result.bytes, result.error};
}

record_io::ErrorCode FileChannel::write(std::span<const char> bytes) {
    if (!buffered()) return write_through(bytes);
    if (bytes.size() > capacity_ - used_) {
        if (const auto error = flush()) return error;
    }
    // Longer than the whole buffer: it goes out at once, behind what was collected before it.
    if (bytes.size() > capacity_) return write_through(bytes);
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    if (capacity_ - used_ < flush_room_) return flush();
    return 0;
}

record_io::ErrorCode FileChannel::flush() {
    if (used_ == 0) return 0;
    const std::size_t count = used_;
    // Emptied before the write, so bytes of a failed flush are not sent again by the next one.
    used_ = 0;
    return write_through({buffer_.get(), count});
}

record_io::ErrorCode FileChannel::set_end() { return platform::set_end_of_file(unit_.file); }

void FileChannel::fail(int number, record_io::ErrorCode code) {
    // Code 0 leaves an earlier saved_error in place.
    if (code != 0) unit_.saved_error = code;
    fail_run(number, &unit_);
}

record_io::ErrorCode FileChannel::write_through(std::span<const char> bytes) {
    while (!bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), largest_write_);
        if (const auto error = platform::write_file(unit_.file, bytes.first(piece))) return error;
        bytes = bytes.subspan(piece);
    }
    return 0;
}

}  // namespace runtime
