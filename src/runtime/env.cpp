// Placeholder: replaced by the real implementation.
#include "runtime/env.h"
#include <cstdlib>

namespace runtime {
bool env_flag(const char*) { std::abort(); }
bool flag_value(std::string_view) { std::abort(); }
std::optional<std::int64_t> decimal_in_range(std::string_view, std::int64_t, std::int64_t) { std::abort(); }
}
