// The bytes of a unit to and from its platform file, with the optional collecting of records
// into larger writes (FORT_BUFFERED).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/files.h"
#include "record_io/channel.h"
#include "record_io/record_terminator.h"
#include "record_io/unit_io.h"

namespace runtime {

// What a channel reaches of the unit it belongs to: the file, the mark of its first write and
// the terminator the records end with. The unit keeps them, since its connecting, closing and
// reports use them too.
struct ChannelTarget {
    platform::File& file;
    std::atomic<bool>& written;
    const record_io::RecordTerminator& terminator;
};

class FileChannel final : public record_io::ByteSink, public record_io::ByteSource {
public:
    explicit FileChannel(ChannelTarget target) : unit_(target) {}
    FileChannel(const FileChannel&) = delete;
    FileChannel& operator=(const FileChannel&) = delete;

    // Sets the largest single write handed to the platform and the buffering. With
    // `buffer_size` 0 every write goes to the file at once; otherwise writes are collected and
    // handed over together as soon as less than two `record_length`s of room are left.
    // Throws std::bad_alloc when the buffer cannot be obtained.
    void configure(std::size_t largest_write, std::size_t buffer_size, std::size_t record_length);

    // Frees the buffer; bytes still collected are dropped.
    void release();

    bool buffered() const { return capacity_ != 0; }
    std::size_t capacity() const { return capacity_; }
    std::size_t collected() const { return used_; }

    record_io::ReadResult read(std::span<char> into) override;
    record_io::ErrorCode write(std::span<const char> bytes) override;
    // Hands the collected bytes to the file. When the file refuses them they are dropped, so
    // that the close after the failure's report does not meet the same refusal again.
    //
    // Every write hands over whole records. When the file takes only part of them (a full
    // disk, a file-size limit), a disk file is cut back behind the last whole record before
    // the refusal is returned, so the file always ends with a whole record.
    record_io::ErrorCode flush() override;
    // Ends the file right behind the bytes written to it, the collected ones handed over first.
    record_io::ErrorCode set_end() override;

    // Gives back the room reserved on the medium behind the last write; for the close.
    void give_back_reserved();

private:
    // Writes straight to the file, in pieces no larger than largest_write_.
    record_io::ErrorCode write_through(std::span<const char> bytes);
    // After a refused write of which the file took `taken`: cuts the file behind the last
    // record that `taken` holds whole.
    void cut_behind_whole_records(std::span<const char> taken);
    // Reserves the file's room up to `end` and ahead of it before a write goes there. On
    // ext4 a write into reserved room costs a fifth less than one that finds its own.
    void reserve_up_to(std::uint64_t end);

    ChannelTarget unit_;
    std::size_t largest_write_ = record_io::kLargestTransfer;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::size_t flush_room_ = 0;  // hand over when less room than this is left
    std::uint64_t whole_end_ = 0;  // the file's length in whole records written by this unit
    std::uint64_t reserved_end_ = 0;  // the room reserved reaches this far
    bool reserving_ = true;  // false once the file has refused a reservation
    bool reserved_ = false;  // room was reserved that the close is to give back
};

}  // namespace runtime
