// The steps of a unit's connection, apart from taking its lock and reporting its failure.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "record_io/failure_numbers.h"
#include "record_io/record_terminator.h"
#include "runtime/units/unit_settings.h"
#include "runtime/units/units.h"

namespace runtime {

inline constexpr std::size_t kMaxFileName = 256;

// The given name as a connection takes it: its first 256 characters, leading blanks skipped,
// cut at a NUL (the name ends there for every system call), trailing blanks dropped.
std::string_view take_file_name(std::string_view name);

// The unit's file name: the full path name of `taken` when it has 1 to 256 characters,
// otherwise `taken` itself.
std::string unit_file_name(std::string_view taken);

// What a refused open becomes: the failure number, and whether the platform's code is kept
// for the report's platform-text line.
struct ConnectFailure {
    int number;
    bool save_code;
};
ConnectFailure connect_failure_for(platform::Refusal refusal);

struct OpenOutcome {
    platform::File file;
    platform::ErrorCode error = 0;  // the refusal to map when no file was opened
    bool read_only = false;
};

// Opens for reading and writing, others may read. Refused for access or write protection, the
// request is repeated for reading only; refused for sharing, for reading only with others
// allowed to read and write. The refusal of the repetition is the one that counts. A disk
// file also takes the system's advisory lock (exclusive unless the unit only reads or is
// opened for reading only, then shared); a lock that another process holds counts as a
// sharing violation, so that another run's MESH is never written.
// A file that is no disk file (a FIFO, a device) and is used one way only is opened for that
// way alone (read-only mark for reading), so that a pipe is never the program's own writer or
// reader and sees its end when the other side closes it.
OpenOutcome open_for_connection(const std::string& path, platform::Creation creation,
                                UnitUse use = UnitUse::ReadWrite);

// What a connection takes from the run besides the name.
struct ConnectionRules {
    const UnitSettings& settings;
    bool buffered;                                          // FORT_BUFFERED at this connection
    record_io::RecordTerminator (*terminator)(int number);  // asked once the file is open
};

using failure::kNoMemory;

// Connects `unit` (locked by the caller) as `number` to `name`. Returns 0 when connected, or
// the failure number; a failed unit is left unconnected with no handle open, its file name set
// (when it got that far) and its saved error code set where the failure keeps it. A file that
// another connected unit holds already (the same file under a second name or through a link)
// is connected with the read-only mark, so that writing it can never overwrite what is read.
// The record buffers the use needs are allocated here: failure 41 when they cannot be.
int establish_connection(Unit& unit, int number, std::string_view name, platform::Creation creation,
                         const ConnectionRules& rules, UnitUse use = UnitUse::ReadWrite);

}  // namespace runtime
