// The field renderers: each writes exactly `width` characters into `out`.
#pragma once

#include <cstdint>
#include <string_view>

namespace record_io {

// Right-justified in `width` when shorter; its first `width` characters otherwise.
void render_character(std::string_view text, std::uint32_t width, char* out);

// Right-justified decimal with at least `m` digits; asterisks when it does not fit.
void render_integer(std::int32_t value, std::uint32_t width, std::uint32_t m, char* out);

// Exponent form with `d` significant digits after the point: "0.1234E+05", "-.1000+101",
// NaN and infinities spelled out; asterisks when it does not fit. Exact for every value,
// subnormals included, whatever the processor's subnormal mode.
void render_exponent(double value, std::uint32_t width, std::uint32_t d, char* out);
void render_exponent(float value, std::uint32_t width, std::uint32_t d, char* out);

// render_exponent with width 10 and four digits, the field of the MESH records: the common
// values by one scaling and four stores, all others through render_exponent.
void render_exponent_10_4(double value, char* out);
void render_exponent_10_4(float value, char* out);

}  // namespace record_io
