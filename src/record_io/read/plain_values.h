// The common record of a free-form read, read in one pass: a value for every item in this one
// record, each a plain number (an optional sign, digits with at most one point, an optional
// exponent letter with optionally signed digits) followed by blanks. Everything else (commas,
// null values, repeat counts, slashes, words, numbers that need the full conversion, too few
// values) is left to the general reader, which reads the same record afresh.
#pragma once

#include <span>
#include <string_view>

#include "record_io/read/input_item.h"

namespace record_io {

// Stores every item's value and returns true when `record` holds a plain value for each item
// (what follows the last one is not looked at, as the general reader skips it). False when it
// does not; the items stored by then got the values the general reader gives them too.
bool read_plain_values(std::string_view record, std::span<const InputItem> items);

}  // namespace record_io
