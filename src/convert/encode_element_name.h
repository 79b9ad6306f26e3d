#pragma once

#include <cstdint>

#include "convert/element_name.h"
#include "runtime/units/units.h"

namespace convert {

// Exit status of a run stopped by an element number above 359999: the message is in MESH
// and on standard error, and no other end of the run uses this status.
inline constexpr int kUnnameableElementStatus = 90;

// The code characters of `number` within `range`. Above its last number (359999, or 4665599
// with the extended names) it writes the overflow message to `mesh` (and the same lines to
// standard error) and stops the run instead.
CodeChars encode_element_name(std::int32_t number, NameRange range, runtime::Unit& mesh);

}  // namespace convert
