#include "runtime/units/file_channel.h"

#include <algorithm>
#include <cstring>
#include <string_view>


namespace runtime {
namespace {

// Room is reserved ahead of the writes by as much as the file already holds, from 1 MiB up to
// 16 MiB: a small MESH reserves little, and a run that ends abruptly leaves at most that much
// reserved behind its end until the file is next written.
constexpr std::uint64_t kLeastReserve = std::uint64_t{1} << 20;
constexpr std::uint64_t kMostReserve = std::uint64_t{16} << 20;

}  // namespace

void FileChannel::configure(std::size_t largest_write, std::size_t buffer_size, std::size_t record_length) {
    release();
    largest_write_ = std::max<std::size_t>(largest_write, 1);
    if (buffer_size == 0) return;
    // Not value-initialised: a large buffer costs no memory until records fill it.
    buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size);
    capacity_ = buffer_size;
    flush_room_ = 2 * record_length;
}

void FileChannel::release() {
    buffer_.reset();
    capacity_ = 0;
    used_ = 0;
    flush_room_ = 0;
    whole_end_ = 0;
    reserved_end_ = 0;
    reserving_ = true;
    reserved_ = false;
}

record_io::ReadResult FileChannel::read(std::span<char> into) {
    const platform::IoResult result = platform::read_file(unit_.file, into);
    return {result.bytes, result.error};
}

record_io::ErrorCode FileChannel::write(std::span<const char> bytes) {
    if (!unit_.written.load(std::memory_order_relaxed)) unit_.written.store(true, std::memory_order_release);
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
    used_ = 0;
    return write_through({buffer_.get(), count});
}

record_io::ErrorCode FileChannel::set_end() {
    // The collected bytes go first, so that the end lies behind them: a file that is cut at
    // its start and then written again is one that ext4 writes out whole at its close.
    if (const auto error = flush()) return error;
    // A cut gives back what was reserved behind it; reserving again there costs nothing.
    reserved_end_ = whole_end_;
    return platform::set_end_of_file(unit_.file);
}

void FileChannel::give_back_reserved() {
    if (reserved_) platform::release_reserved_space(unit_.file);
    reserved_ = false;
    reserved_end_ = whole_end_;
}

void FileChannel::reserve_up_to(std::uint64_t end) {
    const std::uint64_t from = std::max(reserved_end_, whole_end_);
    const std::uint64_t to = end + std::clamp(whole_end_, kLeastReserve, kMostReserve);
    if (platform::reserve_file_space(unit_.file, from, to - from)) {
        reserved_end_ = to;
        reserved_ = true;
    } else {
        reserving_ = false;
    }
}

record_io::ErrorCode FileChannel::write_through(std::span<const char> bytes) {
    if (reserving_ && whole_end_ + bytes.size() > reserved_end_) reserve_up_to(whole_end_ + bytes.size());
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t piece = std::min(bytes.size() - done, largest_write_);
        std::size_t taken = 0;
        if (const auto error = platform::write_file(unit_.file, bytes.subspan(done, piece), &taken)) {
            cut_behind_whole_records(bytes.first(done + taken));
            return error;
        }
        done += piece;
    }
    whole_end_ += bytes.size();
    return 0;
}

void FileChannel::cut_behind_whole_records(std::span<const char> taken) {
    // The text of a record holds no line-end byte, so the last whole record taken ends at the
    // last byte of a terminator taken. The cut needs no room; should it fail all the same,
    // the refused write is still what is reported.
    const std::string_view terminator = record_io::terminator_bytes(unit_.terminator);
    const std::string_view text(taken.data(), taken.size());
    const std::size_t last = text.rfind(terminator.back());
    whole_end_ += last == std::string_view::npos ? 0 : last + 1;
    platform::cut_file(unit_.file, whole_end_);
    reserved_end_ = whole_end_;  // the cut gave back what lay behind
}

}  // namespace runtime
