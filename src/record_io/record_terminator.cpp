// Placeholder: replaced by the real implementation.
#include "record_io/record_terminator.h"
#include <cstdlib>

namespace record_io {
std::string_view terminator_bytes(RecordTerminator) { std::abort(); }
TerminatorChoice::TerminatorChoice(RecordTerminator) {}
std::optional<TerminatorChoice> TerminatorChoice::parse(std::optional<std::string_view>) { std::abort(); }
RecordTerminator TerminatorChoice::for_unit(int) const { std::abort(); }
}
