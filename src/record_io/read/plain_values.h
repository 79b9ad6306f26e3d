// The common record of a free-form read, read in one pass: a value for every item in this one
// record, each a plain number (an optional sign, digits with at most one point, an optional
// exponent letter with optionally signed digits) followed by blanks. Everything else (commas,
// null values, repeat counts, slashes, words, numbers that need the full conversion, too few
// values) is left to the general reader, which reads the same record afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "record_io/read/input_item.h"

namespace record_io {

// Stores every item's value and returns true when `record` holds a plain value for each item
// (what follows the last one is not looked at, as the general reader skips it). False when it
// does not; the items stored by then got the values the general reader gives them too.
bool read_plain_values(std::string_view record, std::span<const InputItem> items);

// The bytes that read_plain_values_in_place may read behind a record.
inline constexpr std::size_t kPlainValuesPadding = 32;

// read_plain_values on the record where it stands, without copying it: the caller keeps
// kPlainValuesPadding bytes readable behind it, and a record followed by '\n' holds no '\n'
// (its lines end at '\n'). Another byte behind the record has it copied after all.
bool read_plain_values_in_place(std::string_view record, std::span<const InputItem> items);

// A line of `integer_count` integers, then `real_count` reals, stored in these arrays.
struct PlainLine {
    std::int32_t* integers;
    std::size_t integer_count;
    double* reals;
    std::size_t real_count;
};

// read_plain_values and read_plain_values_in_place for the items of a line: the same values
// and the same answer, with the export's two shapes of lines read without looking at kinds.
bool read_plain_line(std::string_view record, const PlainLine& line);
bool read_plain_line_in_place(std::string_view record, const PlainLine& line);

}  // namespace record_io
