/*
 * Cuts a unit's byte stream into records, handed out as views into one growing buffer. next_record
 * looks for the terminator in the unread bytes, from begin_ up to end_; when there is none,
 * cut_after_fill alternates between reading through fill and searching until a terminator or the
 * end of the source turns up. Since fill may move or replace the buffer through make_room, a
 * returned view holds only until the next call.
 */
#include "record_io/input_records.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "record_io/read_failure.h"
#include "record_io/unit_io.h"

namespace record_io {
namespace {

constexpr char kEndMark = 26;

}  // namespace

void InputRecords::allocate() {
    // A repeated call keeps the buffer and its unread bytes.
    if (capacity_ != 0) return;
    buffer_.reset(new char[kInitialCapacity]);
    capacity_ = kInitialCapacity;
}

// Ensures at least one free byte behind end_, moving the unread bytes only when the buffer is full
// to its end.
void InputRecords::make_room(UnitIo& unit) {
    if (begin_ == end_) begin_ = end_ = 0;
    if (end_ < capacity_) return;
    const std::size_t unread = end_ - begin_;
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, unread);
    } else {
        // The unread bytes fill the whole buffer and hold no complete record: double it.
        if (capacity_ > std::numeric_limits<std::size_t>::max() / 2) fail_read(unit, kNoMemoryForBuffer);
        const std::size_t grown = capacity_ == 0 ? kInitialCapacity : capacity_ * 2;
        std::unique_ptr<char[]> larger;
        try {
            larger.reset(new char[grown]);
        } catch (const std::bad_alloc&) {
            fail_read(unit, kNoMemoryForBuffer);
        }
        if (unread != 0) std::memcpy(larger.get(), buffer_.get(), unread);
        buffer_ = std::move(larger);
        capacity_ = grown;
    }
    begin_ = 0;
    end_ = unread;
}

void InputRecords::fill(UnitIo& unit) {
    make_room(unit);
    const std::size_t limit = unit.max_read_request != 0 ? unit.max_read_request : kLargestTransfer;
    while (end_ < capacity_) {
        const std::size_t want = std::min(capacity_ - end_, limit);
        const ReadResult got = unit.source->read({buffer_.get() + end_, want});
        if (got.error != 0) fail_read(unit, kErrorDuringRead, got.error);
        if (got.bytes == 0) {
            source_done_ = true;
            return;
        }
        end_ += std::min(got.bytes, want);
        // A short read ends the filling though room is left: what has come is searched before the
        // source is asked again.
        if (got.bytes < want) return;
    }
}

bool InputRecords::cut_after_fill(UnitIo& unit, char terminator, const char*& data, std::size_t& length) {
    // Counted from begin_, so it stays right when make_room moves the bytes: after 100 searched
    // and 50 added, only the 50 are scanned.
    std::size_t searched = end_ - begin_;  // the unread data holds no terminator
    std::size_t next;
    for (;;) {
        if (source_done_) {
            // The last record needs no terminator.
            if (begin_ == end_) {
                at_end_ = true;
                return false;
            }
            length = end_ - begin_;
            next = end_;
            break;
        }
        fill(unit);
        const char* from = buffer_.get() + begin_ + searched;
        const std::size_t left = end_ - begin_ - searched;
        const void* hit = left != 0 ? std::memchr(from, terminator, left) : nullptr;
        if (hit != nullptr) {
            length = static_cast<std::size_t>(static_cast<const char*>(hit) - (buffer_.get() + begin_));
            // The terminator is skipped but not counted: begin_ 10 and a hit at 15 give length 5
            // and next 16.
            next = begin_ + length + 1;
            break;
        }
        searched = end_ - begin_;
    }
    data = buffer_.get() + begin_;
    begin_ = next;
    return true;
}

bool InputRecords::next_record(UnitIo& unit, CrRemoval removal, std::string_view& record) {
    if (at_end_) return false;
    const char terminator = unit.terminator == RecordTerminator::Cr ? '\r' : '\n';
    // Mostly the buffer already holds the whole record.
    const char* data = buffer_.get() + begin_;
    const void* hit = begin_ != end_ ? std::memchr(data, terminator, end_ - begin_) : nullptr;
    std::size_t length;
    if (hit != nullptr) {
        length = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
        begin_ += length + 1;
    } else if (!cut_after_fill(unit, terminator, data, length)) {
        return false;
    }
    if (unit.terminator != RecordTerminator::Cr) {
        if (removal == CrRemoval::All) {
            while (length != 0 && data[length - 1] == '\r') --length;
        } else if (length != 0 && data[length - 1] == '\r') {
            --length;
        }
    }
    // Tested after the CR removal, so byte 26 before CR LF counts too when LF ends the records. It
    // ends the input for good, whatever bytes follow.
    if (length == 1 && data[0] == kEndMark) {
        at_end_ = true;
        return false;
    }
    record = std::string_view(data, length);
    ++records_cut_;
    return true;
}

}  // namespace record_io
