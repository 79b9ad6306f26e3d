// Placeholder: replaced by the real implementation.
#include "record_io/free_form_reader.h"
#include <cstdlib>

namespace record_io {
// Each function here ends the process through std::abort, leaving the unit and the output
// arguments as they were.
void read_values(UnitIo&, std::span<const InputItem>) { std::abort(); }
void read_text(UnitIo&, Text80&) { std::abort(); }
bool InputRecords::next_record(UnitIo&, CrRemoval, std::string_view&) { std::abort(); }
}
