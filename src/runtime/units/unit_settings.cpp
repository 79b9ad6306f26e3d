/*
 * Turns environment variables into the sizes and the record terminator that a unit's connection
 * uses. read_unit_settings parses the three numeric variables into g_settings, which unit_settings
 * hands out by reference; a bad value is only marked there, and a connection that meets the mark
 * fails. The accessors put defaults in place of 0, while run_terminator reads its own variable
 * later, at its first call.
 */
#include "runtime/units/unit_settings.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/process.h"
#include "record_io/failure_numbers.h"
#include "runtime/env/env.h"
#include "runtime/report/report.h"

namespace runtime {
namespace {

constexpr std::uint64_t kBlockGranule = 512;

// Unset text gives value 0 without the mark; text that decimal_in_range refuses gives the mark and
// also value 0, so the accessors still return their defaults.
NumericSetting numeric(std::optional<std::string_view> text, std::uint64_t high) {
    if (!text) return {};
    const auto value = decimal_in_range(*text, 0, static_cast<std::int64_t>(high));
    if (!value) return {.bad = true};
    return {.value = static_cast<std::uint64_t>(*value)};
}

UnitSettings g_settings;

std::optional<std::string_view> view_of(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    return std::string_view(*value);
}

}  // namespace

UnitSettings UnitSettings::parse(std::optional<std::string_view> block_size,
                               std::optional<std::string_view> buffer_count,
                               std::optional<std::string_view> record_length) {
    UnitSettings settings;
    // The rounding below turns 1000 into (1000 + 511) / 512 * 512 = 1024, while 0, whether unset
    // or bad, stays 0 and still selects the default.
    settings.block_size = numeric(block_size, kMaxBlockSize);
    // The largest value is itself a multiple of 512, so rounding up never leaves the range.
    settings.block_size.value = (settings.block_size.value + kBlockGranule - 1) / kBlockGranule * kBlockGranule;
    settings.buffer_count = numeric(buffer_count, kMaxBufferCount);
    settings.record_length = numeric(record_length, kMaxRecordLength);
    return settings;
}

std::size_t UnitSettings::effective_record_length() const {
    return record_length.value != 0 ? static_cast<std::size_t>(record_length.value) : kDefaultRecordLength;
}

std::size_t UnitSettings::block_bytes() const {
    return block_size.value != 0 ? static_cast<std::size_t>(block_size.value) : kDefaultBlockSize;
}

std::size_t UnitSettings::block_count() const {
    return buffer_count.value != 0 ? static_cast<std::size_t>(buffer_count.value) : 1;
}

std::size_t UnitSettings::largest_transfer() const {
    return block_size.value != 0 ? static_cast<std::size_t>(block_size.value) : kLargestTransfer;
}

// With nothing set this is max(8192 * 1, 132 + 4) = 8192; a record length of 10000 alone raises it
// to 10004.
std::size_t UnitSettings::buffer_bytes() const {
    return std::max(block_bytes() * block_count(), effective_record_length() + 4);
}

void read_unit_settings() {
    const auto block_size = platform::environment_variable("FORT_BLOCKSIZE");
    const auto buffer_count = platform::environment_variable("FORT_BUFFERCOUNT");
    const auto record_length = platform::environment_variable("FORT_FMT_RECL");
    // The views point into the local strings, which is enough because the parsed settings keep
    // only numbers and marks.
    g_settings = UnitSettings::parse(view_of(block_size), view_of(buffer_count), view_of(record_length));
}

const UnitSettings& unit_settings() { return g_settings; }

record_io::RecordTerminator run_terminator(int unit_number) {
    static std::once_flag chosen;
    static record_io::TerminatorChoice choice;
    // Threads that arrive during the first call wait here, so none uses the choice before it is
    // settled.
    std::call_once(chosen, [] {
        const auto value = platform::environment_variable("FOR_FMT_TERMINATOR");
        if (auto parsed = record_io::TerminatorChoice::parse(view_of(value))) {
            choice = *parsed;
        } else {
            report_failure(failure::kIgnoredVariable, {std::string_view("FOR_FMT_TERMINATOR")});
        }
    });
    return choice.for_unit(unit_number);
}

}  // namespace runtime
