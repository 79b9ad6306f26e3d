// Units: numbered connections to files, held in one table indexed by unit number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "record_io/unit_io.h"

namespace runtime {

class FileChannel;  // the unit's record_io::Channel over the platform layer

struct Unit {
    int number = 0;
    std::string file_name;          // the full path name shown in every report
    platform::File file;
    bool disk_file = false;
    platform::ErrorCode saved_error = 0;  // kept for the report's platform-text line
    bool connected = false;
    record_io::UnitIo io;
    FileChannel* channel = nullptr;
};

// Connects `number` to the file `name` (form "FORMATTED", status "OLD" or "UNKNOWN").
// Returns the connected unit; on failure reports it and does not return.
Unit& connect_unit(int number, std::string_view name, std::string_view form, std::string_view status);

// Closes every connected unit in ascending unit number, once per run, waiting for no lock.
void close_all_units();

}  // namespace runtime
