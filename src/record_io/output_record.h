// The writer's record area of a unit: allocated once, grown for longer records, never shrunk.
#pragma once

#include <cstddef>
#include <vector>

namespace record_io {

class OutputRecord {
public:
    std::vector<char> area;  // starts at 132 columns at the first record
};

}  // namespace record_io
