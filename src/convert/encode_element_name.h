#pragma once

#include <cstdint>

#include "convert/element_name.h"
#include "runtime/units/units.h"

namespace convert {

// The code characters of `number`. Above 359999 it writes the overflow message to `mesh`
// (and the same lines to standard error) and stops the run instead.
CodeChars encode_element_name(std::int32_t number, runtime::Unit& mesh);

}  // namespace convert
