// Cutting a unit's bytes into records: block reads into a growing buffer, the three
// terminators, trailing-CR removal, the last record without terminator, the byte-26 mark.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace record_io {

struct UnitIo;

// How many trailing CRs a read removes from a record cut at LF.
enum class CrRemoval { All, One };

class InputRecords {
public:
    // Cuts the next record of the unit; false at the end of the file (or at a byte-26 mark).
    // The view stays valid until the next call. On a refused read or when the buffer cannot
    // grow, reports the failure through the unit's channel.
    bool next_record(UnitIo& unit, CrRemoval removal, std::string_view& record);

private:
    std::vector<char> buffer_;
    std::size_t begin_ = 0;  // first byte of the unread data in buffer_
    std::size_t end_ = 0;    // one behind the last byte read into buffer_
    bool at_end_ = false;    // the file has no further byte, or an end mark was met
};

}  // namespace record_io
