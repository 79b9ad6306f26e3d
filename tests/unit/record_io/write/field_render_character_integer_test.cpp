#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "record_io/write/field_render.h"
#include "support/render_field.h"

namespace {

using test_support::render_field;

std::string character(std::string_view text, std::uint32_t width) {
    return render_field(width, [&](char* out) { record_io::render_character(text, width, out); });
}

std::string integer(std::int32_t value, std::uint32_t width, std::uint32_t m) {
    return render_field(width, [&](char* out) { record_io::render_integer(value, width, m, out); });
}

TEST(RenderCharacter, RightJustifiesShortTextAndCutsLongText) {
    struct Case {
        std::string_view text;
        std::uint32_t width;
        const char* field;
    } const cases[] = {
        {"ELEME", 5, "ELEME"}, {"  A", 3, "  A"}, {"ab", 5, "   ab"},
        {"abcdef", 3, "abc"},  {"x", 1, "x"},     {"abc", 0, ""},
        {"", 3, "   "},
        // Runs of every length class: a few stores up to 16 columns, the library beyond.
        {"abcdefgh", 8, "abcdefgh"}, {"abcdefghijklmnop", 16, "abcdefghijklmnop"},
        {"abcdefghijklmnopq", 17, "abcdefghijklmnopq"}, {"abc", 12, "         abc"},
        {"abcdefghijklmnopqrs", 20, " abcdefghijklmnopqrs"}, {"a", 19, "                  a"},
    };
    for (const auto& c : cases) EXPECT_EQ(character(c.text, c.width), c.field) << c.text << " in " << c.width;
}

struct IntegerCase {
    std::int32_t value;
    std::uint32_t width;
    std::uint32_t m;
    const char* field;
};

TEST(RenderInteger, MeshFieldWidths) {
    const IntegerCase cases[] = {
        {7, 2, 1, " 7"},        {0, 2, 1, " 0"},         {0, 2, 0, "  "},         {-5, 2, 1, "-5"},
        {-12, 2, 1, "**"},      {99, 2, 1, "99"},        {100, 2, 1, "**"},       {0, 5, 1, "    0"},
        {-1234, 5, 1, "-1234"}, {123456, 5, 1, "*****"}, {360000, 6, 1, "360000"}, {1000000, 6, 1, "******"},
        {99999, 5, 1, "99999"}, {-9999, 5, 1, "-9999"},  {-10000, 5, 1, "*****"},
    };
    for (const auto& c : cases) EXPECT_EQ(integer(c.value, c.width, c.m), c.field) << c.value << " in " << c.width;
}

TEST(RenderInteger, MinimumDigitsExtremesAndWidthZero) {
    const IntegerCase cases[] = {
        {42, 6, 5, " 00042"},
        {-42, 6, 5, "-00042"},
        {-42, 5, 5, "*****"},  // the minus sign needs a column beyond the five digits
        {123456, 7, 3, " 123456"},
        {INT_MIN, 11, 1, "-2147483648"},
        {INT_MIN, 10, 1, "**********"},
        {INT_MAX, 10, 1, "2147483647"},
        {5, 0, 1, ""},
        {5, 3, UINT32_MAX, "***"},  // a huge minimum digit count must not wrap around
        {0, 1, 0, " "},
        {-1, 1, 0, "*"},
        // Up to 16 columns a field is built whole in scratch, beyond in place.
        {42, 16, 16, "0000000000000042"},
        {-42, 16, 15, "-000000000000042"},
        {-42, 16, 16, "****************"},
        {-42, 20, 18, " -000000000000000042"},
        {INT_MIN, 20, 1, "         -2147483648"},
        {7, 17, 17, "00000000000000007"},
        {-7, 17, 17, "*****************"},
        {0, 17, 0, "                 "},
        {0, 17, 1, "                0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(integer(c.value, c.width, c.m), c.field) << c.value << " in " << c.width << " m " << c.m;
    }
}

// The field as its definition reads: the digits (none for zero), zeros up to m digits, the
// sign, right-justified; asterisks when that is longer than the field.
std::string integer_model(std::int64_t value, std::uint32_t width, std::uint32_t m) {
    std::string digits = value == 0 ? "" : std::to_string(value < 0 ? -value : value);
    if (digits.size() < m) digits.insert(0, m - digits.size(), '0');
    if (value < 0) digits.insert(0, 1, '-');
    if (digits.size() > width) return std::string(width, '*');
    return std::string(width - digits.size(), ' ') + digits;
}

// The renderers chosen once by width for compiled layouts (one per width up to 16 columns)
// give the fields of render_integer and render_character, across the widths where the
// choice changes.
TEST(RenderInteger, RenderersByWidthMatchTheDefinition) {
    const std::int32_t values[] = {0, 1, -1, 7, -7, 42, -42, 99, 100, -100, 12345, -12345, 99999, 100000,
                                   1234567890, INT_MAX, INT_MIN, INT_MIN + 1};
    for (std::uint32_t width = 0; width <= 20; ++width) {
        for (std::uint32_t m = 0; m <= width + 2; ++m) {
            const record_io::IntegerRenderer render = record_io::integer_renderer(width, m);
            for (const std::int32_t value : values) {
                const std::string expected = integer_model(value, width, m);
                EXPECT_EQ(render_field(width, [&](char* out) { render(value, width, m, out); }), expected)
                    << value << " in " << width << " m " << m;
                EXPECT_EQ(integer(value, width, m), expected) << value << " in " << width << " m " << m;
            }
        }
    }
}

TEST(RenderCharacter, RenderersByWidthMatchTheGeneralOne) {
    const std::string_view texts[] = {"", "a", "ab", "abc", "abcdefgh", "abcdefghijklmnop", "abcdefghijklmnopqrstu"};
    for (std::uint32_t width = 0; width <= 20; ++width) {
        const record_io::CharacterRenderer render = record_io::character_renderer(width);
        for (const std::string_view text : texts) {
            EXPECT_EQ(render_field(width, [&](char* out) { render(text, width, out); }), character(text, width))
                << text << " in " << width;
        }
    }
}

}  // namespace
