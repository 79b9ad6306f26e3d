// The built-in message catalogue: every numbered text that this program can show, with its
// severity, in one table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace runtime {

enum class Severity : std::uint8_t { Plain = 0, Info = 1, Warning = 2, Error = 3, Severe = 4 };

struct CatalogueEntry {
    std::uint32_t number;
    Severity severity;
    std::string_view text;  // a template with printf-style placeholders
};

// Rows of the run environment's own machinery, used by the report composition.
namespace catalogue_row {
inline constexpr std::uint32_t kPlainPrefix = 450;  // 450 + severity: the report line's prefix
inline constexpr std::uint32_t kPrefixWord = 455;   // "forrtl"
inline constexpr std::uint32_t kNoMemoryForReport = 502;
inline constexpr std::uint32_t kNoPlatformText = 504;
inline constexpr std::uint32_t kUnknown = 513;
}  // namespace catalogue_row

// The whole table, in ascending order of number.
std::span<const CatalogueEntry> message_catalogue();

// The first row with `number`, or nullptr when the catalogue has none.
const CatalogueEntry* find_message(std::uint32_t number);

// The text of a row that the machinery itself relies on (empty if it were missing).
std::string_view message_text(std::uint32_t number);

}  // namespace runtime
