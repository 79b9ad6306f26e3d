// The writer's record area of a unit: allocated once, grown for longer records, never shrunk.
#pragma once

#include <cstddef>
#include <vector>

namespace record_io {

class OutputRecord {
public:
    static constexpr std::size_t kInitialColumns = 132;
    // Room kept behind the last column for the terminator, so that the record and its
    // terminator leave in one write.
    static constexpr std::size_t kTerminatorRoom = 2;

    // Allocates the area, blank, when it has none yet (at the unit's connection). Throws
    // std::bad_alloc when it cannot be had.
    void allocate();

    // Makes the area hold at least `columns` columns (plus the terminator room), growing it by
    // the larger of 512 columns, an eighth of its size and the shortfall; new columns are
    // blanks. Throws std::bad_alloc or std::length_error when it cannot grow.
    void reserve(std::size_t columns);

    bool allocated() const { return !area_.empty(); }
    std::size_t columns() const { return area_.empty() ? 0 : area_.size() - kTerminatorRoom; }
    char* data() { return area_.data(); }

private:
    std::vector<char> area_;
};

}  // namespace record_io
