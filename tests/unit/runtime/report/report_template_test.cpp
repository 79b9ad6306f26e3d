/*
 * Shows how a message template and its arguments become text. Supported placeholders take
 * arguments from left to right; a percent sign that starts no supported placeholder is copied as
 * it stands, and arguments left over are ignored. The first table has arguments that fit, the
 * second ones that are missing or of the wrong kind.
 */
#include "runtime/report/report_template.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using runtime::ReportArg;

struct Case {
    const char* tmpl;
    std::vector<ReportArg> args;
    const char* expected;
};

TEST(ReportTemplate, ExpandsTheCataloguesConversions) {
    // %8.8x prints the low 32 bits, so -1 gives ffffffff. %.*s takes two arguments, and a length
    // of 10 on "ab" still gives two characters. A precision counts digits without the sign, so -7
    // with %.3d is -007.
    const Case cases[] = {
        {"unit %d, file %s", {std::int64_t{1}, std::string_view("/w/mesh_export.txt")},
         "unit 1, file /w/mesh_export.txt"},
        {"(%i)", {std::int64_t{-2147483648LL}}, "(-2147483648)"},
        {"%ld", {std::int64_t{9007199254740993LL}}, "9007199254740993"},
        {"0x%lx (%ld)", {std::int64_t{0x1d}, std::int64_t{0x1d}}, "0x1d (29)"},
        {"0x%lx (%ld)", {std::int64_t{0xfffe}, std::int64_t{0xfffe}}, "0xfffe (65534)"},
        {"%8.8x", {std::int64_t{0x1a}}, "0000001a"},
        {"%8.8x", {std::int64_t{0xC0000005LL}}, "c0000005"},
        {"%8.8x", {std::int64_t{-1}}, "ffffffff"},
        {"[%.*s]", {std::int64_t{3}, std::string_view("abcdef")}, "[abc]"},
        {"[%.*s]", {std::int64_t{10}, std::string_view("ab")}, "[ab]"},
        {"[%.*s]", {std::int64_t{0}, std::string_view("ab")}, "[]"},
        {"[%5d|%-3d]", {std::int64_t{42}, std::int64_t{7}}, "[   42|%-3d]"},
        {"[%.3d]", {std::int64_t{-7}}, "[-007]"},
        {"100%% done", {}, "100% done"},
        {"no placeholders", {std::int64_t{1}}, "no placeholders"},
    };
    for (const Case& c : cases) EXPECT_EQ(runtime::expand_template(c.tmpl, c.args), c.expected) << c.tmpl;
}

// Arguments that do not match their placeholders never break the line: a report must still go out.
TEST(ReportTemplate, MismatchedArgumentsStillGiveALine) {
    // A missing argument expands to nothing, one of the other type prints in its own form, and a
    // length that isn't a number is dropped, so "abc" comes out whole.
    const Case cases[] = {
        {"%s environment variable", {}, " environment variable"},
        {"unit %d, file %s", {std::int64_t{2}}, "unit 2, file "},
        {"unit %d", {std::string_view("two")}, "unit two"},
        {"file %s", {std::int64_t{5}}, "file 5"},
        {"%.*s", {std::string_view("x"), std::string_view("abc")}, "abc"},
        {"50% off %q", {std::int64_t{1}}, "50% off %q"},
        {"trailing %", {}, "trailing %"},
        {"%l", {}, "%l"},
    };
    for (const Case& c : cases) EXPECT_EQ(runtime::expand_template(c.tmpl, c.args), c.expected) << c.tmpl;
}

}  // namespace
