// Placeholder: replaced by the real implementation.
#include "record_io/field_render.h"
#include <cstdlib>

namespace record_io {
// Each renderer here ends the process through std::abort before anything is written to its output,
// so no call returns to its caller.
void render_character(std::string_view, std::uint32_t, char*) { std::abort(); }
void render_integer(std::int32_t, std::uint32_t, std::uint32_t, char*) { std::abort(); }
void render_exponent(double, std::uint32_t, std::uint32_t, char*) { std::abort(); }
void render_exponent(float, std::uint32_t, std::uint32_t, char*) { std::abort(); }
}
