// The fixed-field record writer: layouts as data, one walk that renders items into records.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "record_io/unit_io.h"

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

// One value handed to a write.
using OutputItem = std::variant<std::int32_t, float, double, std::string_view>;

// Renders the items through the layout and writes whole records to the unit, each in one
// write as soon as it ends. Failures 38, 47 and 66 are reported through the unit's failure route.
void write_records(UnitIo& unit, RecordLayout layout, std::span<const OutputItem> items);

// Sets the end of the unit's file right behind the last record written. Failure 33.
void end_file(UnitIo& unit);

}  // namespace record_io
