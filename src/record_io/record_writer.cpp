// Placeholder: replaced by the real implementation.
#include "record_io/record_writer.h"
#include <cstdlib>

namespace record_io {
void write_records(UnitIo&, RecordLayout, std::span<const OutputItem>) { std::abort(); }
void end_file(UnitIo&) { std::abort(); }
}
