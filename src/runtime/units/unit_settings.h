// The unit settings read once per run: buffer sizes, the fixed record length and the record
// terminator. A bad value is remembered and fails the first connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "record_io/record_terminator.h"
#include "record_io/unit_io.h"

namespace runtime {

// One numeric variable: its value (0 when unset or 0), or bad.
struct NumericSetting {
    bool bad = false;
    std::uint64_t value = 0;
};

struct UnitSettings {
    static constexpr std::uint64_t kMaxBlockSize = 2147467264;
    static constexpr std::uint64_t kMaxBufferCount = 127;
    static constexpr std::uint64_t kMaxRecordLength = 2147483647;
    static constexpr std::size_t kDefaultBlockSize = 8192;
    static constexpr std::size_t kDefaultRecordLength = 132;
    static constexpr std::size_t kLargestTransfer = record_io::kLargestTransfer;

    NumericSetting block_size;     // FORT_BLOCKSIZE, rounded up to a multiple of 512
    NumericSetting buffer_count;   // FORT_BUFFERCOUNT
    NumericSetting record_length;  // FORT_FMT_RECL

    // From the variables' values (nothing: unset).
    static UnitSettings parse(std::optional<std::string_view> block_size,
                             std::optional<std::string_view> buffer_count,
                             std::optional<std::string_view> record_length);

    // FORT_FMT_RECL when set and not 0, else the default of 132.
    std::size_t effective_record_length() const;
    // The fixed record length of the units; 0 when records have no maximum.
    std::size_t fixed_record_length() const { return static_cast<std::size_t>(record_length.value); }
    std::size_t block_bytes() const;
    std::size_t block_count() const;
    // The largest single read or write: the block size when FORT_BLOCKSIZE gives one, else kLargestTransfer.
    std::size_t largest_transfer() const;
    // The buffer of a buffered unit: block size times count, never less than one record plus 4 bytes.
    std::size_t buffer_bytes() const;
};

// Reads FORT_BLOCKSIZE, FORT_BUFFERCOUNT and FORT_FMT_RECL; called once by start_run.
void read_unit_settings();

// The settings read by start_run (every variable unset before it ran).
const UnitSettings& unit_settings();

// The record terminator of a unit. FOR_FMT_TERMINATOR is read at the first call of the run;
// a malformed value is reported as warning 96 then and gives CR LF to every unit.
record_io::RecordTerminator run_terminator(int unit_number);

}  // namespace runtime
