// The free-form value reader: integers and reals from text separated by blanks, commas and
// record ends, with null values, repeat prefixes and an early stop by a slash.
#pragma once

#include <array>
#include <span>

#include "record_io/read/input_item.h"
#include "record_io/unit_io.h"

namespace record_io {

// Begins at the next record of the unit and serves every item in order (continuing over
// records as needed); the rest of the last record used is skipped. Failures 24, 59, 64, 39
// and 98 are reported through the unit's failure route and do not return.
void read_values(UnitIo& unit, std::span<const InputItem> items);
// The same under a lock the caller holds.
void read_values(HeldUnit& unit, std::span<const InputItem> items);

using Text80 = std::array<char, 80>;

// Reads the next record whole: its first 80 bytes, filled up with blanks.
void read_text(UnitIo& unit, Text80& text);

}  // namespace record_io
