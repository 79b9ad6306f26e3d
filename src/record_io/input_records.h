// Cutting a unit's bytes into records: block reads into a growing buffer, the three
// terminators, trailing-CR removal, the last record without terminator, the byte-26 mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace record_io {

struct UnitIo;

// How many trailing CRs a read removes from a record cut at LF.
enum class CrRemoval { All, One };

class InputRecords {
public:
    // The buffer's size at the first read; it doubles for every record that does not fit.
    static constexpr std::size_t kInitialCapacity = 256 * 1024;

    // Cuts the next record of the unit; false at the end of the file (or at a byte-26 mark).
    // The view stays valid until the next call. On a refused read or when the buffer cannot
    // grow, reports the failure through the unit's failure route.
    bool next_record(UnitIo& unit, CrRemoval removal, std::string_view& record);

    // Allocates the buffer at its initial size, when it has none yet (at the unit's connection).
    // Throws std::bad_alloc when it cannot be had; only a larger buffer for a record that does
    // not fit is a failure of the reading.
    void allocate();

    // The record buffer's current size in bytes (0 before the first read).
    std::size_t capacity() const { return capacity_; }

    // How many records next_record has cut so far: the number of the line the next read begins on, less one.
    std::uint64_t records_cut() const { return records_cut_; }

private:
    // Reads more bytes behind the unread ones: moves them to the front or doubles the buffer
    // when there is no free room, then fills the room with requests of at most the unit's
    // request size, stopping at a short read or the end of the file.
    void fill(UnitIo& unit);
    // The record that the buffer does not yet hold whole: reads until its terminator or the end
    // of the file. Out of line, to keep the common cut short. False at the end of the file.
    [[gnu::noinline]] bool cut_after_fill(UnitIo& unit, char terminator, const char*& data, std::size_t& length);
    void make_room(UnitIo& unit);

    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;     // first byte of the unread data in buffer_
    std::size_t end_ = 0;       // one behind the last byte read into buffer_
    bool source_done_ = false;  // the source reported the end of the file
    bool at_end_ = false;       // no further record: the data is used up, or an end mark was met
    std::uint64_t records_cut_ = 0;
};

}  // namespace record_io
