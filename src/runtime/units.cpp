// Placeholder: replaced by the real implementation.
#include "runtime/units.h"
#include <cstdlib>

namespace runtime {
Unit& connect_unit(int, std::string_view, std::string_view, std::string_view) { std::abort(); }
void close_all_units() { std::abort(); }
}
