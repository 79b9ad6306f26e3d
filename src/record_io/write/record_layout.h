// The entries of a record layout: the fields of fixed columns, the skips, the record breaks
// and the repeated groups that the writer walks, given as data.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace record_io {

enum class FieldKind { Literal, Character, Integer, RealExponent, Skip, RecordBreak, Group };

struct FieldSpec;
using RecordLayout = std::span<const FieldSpec>;

struct FieldSpec {
    FieldKind kind;
    std::string_view text{};     // Literal
    std::uint32_t width = 0;     // Character (0: the item's own length), Integer, RealExponent
    std::uint32_t digits = 0;    // Integer: minimum digits m; RealExponent: digits d
    std::uint32_t count = 0;     // Skip: columns; Group: repetitions
    RecordLayout children{};     // Group
};

}  // namespace record_io
