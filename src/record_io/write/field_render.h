// The field renderers: each writes exactly `width` characters into `out`; and the short runs
// of columns they are made of.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace record_io {

// Runs of more than 16 columns, by the library.
void fill_long(char* out, std::size_t count, char c);
void copy_long(char* out, const char* text, std::size_t count);

// A run of sizeof(Word) to twice as many columns as two stores of a Word that may overlap.
template <typename Word>
void store_overlapping(char* out, std::size_t count, Word first, Word last) {
    std::memcpy(out, &first, sizeof(Word));
    std::memcpy(out + count - sizeof(Word), &last, sizeof(Word));
}

template <typename Word>
void copy_overlapping(char* out, const char* text, std::size_t count) {
    Word first, last;
    std::memcpy(&first, text, sizeof(Word));
    std::memcpy(&last, text + count - sizeof(Word), sizeof(Word));
    store_overlapping(out, count, first, last);
}

// Short runs of columns, the most common ones, by a few overlapping stores instead of a
// library call, the shortest decided first; longer ones by the library.
[[gnu::always_inline]] inline void fill_columns(char* out, std::size_t count, char c) {
    const std::uint64_t pattern = 0x0101010101010101u * static_cast<unsigned char>(c);
    const auto four = static_cast<std::uint32_t>(pattern);
    const auto two = static_cast<std::uint16_t>(pattern);
    if (count < 8) {
        if (count >= 4) return store_overlapping(out, count, four, four);
        if (count >= 2) return store_overlapping(out, count, two, two);
        if (count == 1) *out = c;
        return;
    }
    if (count <= 16) return store_overlapping(out, count, pattern, pattern);
    if (count <= 32) {
        store_overlapping(out, 16, pattern, pattern);
        return store_overlapping(out + count - 16, 16, pattern, pattern);
    }
    fill_long(out, count, c);
}

[[gnu::always_inline]] inline void copy_columns(char* out, const char* text, std::size_t count) {
    if (count < 8) {
        if (count >= 4) return copy_overlapping<std::uint32_t>(out, text, count);
        if (count >= 2) return copy_overlapping<std::uint16_t>(out, text, count);
        if (count == 1) *out = *text;
        return;
    }
    if (count <= 16) return copy_overlapping<std::uint64_t>(out, text, count);
    copy_long(out, text, count);
}

// Right-justified in `width` when shorter; its first `width` characters otherwise.
void render_character(std::string_view text, std::uint32_t width, char* out);

// Right-justified decimal with at least `m` digits; asterisks when it does not fit.
void render_integer(std::int32_t value, std::uint32_t width, std::uint32_t m, char* out);

// render_character and render_integer with the choice by width made once, for a field of
// fixed columns: short fields have renderers of their own width.
using CharacterRenderer = void (*)(std::string_view text, std::uint32_t width, char* out);
using IntegerRenderer = void (*)(std::int32_t value, std::uint32_t width, std::uint32_t m, char* out);
CharacterRenderer character_renderer(std::uint32_t width);
IntegerRenderer integer_renderer(std::uint32_t width, std::uint32_t m);

// Exponent form with `d` significant digits after the point: "0.1234E+05", "-.1000+101",
// NaN and infinities spelled out; asterisks when it does not fit. Exact for every value,
// subnormals included, whatever the processor's subnormal mode.
void render_exponent(double value, std::uint32_t width, std::uint32_t d, char* out);
void render_exponent(float value, std::uint32_t width, std::uint32_t d, char* out);

// render_exponent with width 10 and four digits, the field of the MESH records: the common
// values by one scaling and three stores, all others through render_exponent.
void render_exponent_10_4(double value, char* out);
void render_exponent_10_4(float value, char* out);

}  // namespace record_io
