// Splitting a Windows command line into words, as the C runtime does for argv.
#include "platform/command_line_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

TEST(CommandLineSplit, FollowsTheRuntimeQuotingRules) {
    const struct {
        const char* line;
        Words words;
    } cases[] = {
        {"", {}},
        {"meshconv.exe", {"meshconv.exe"}},
        {"meshconv.exe  a\tb ", {"meshconv.exe", "a", "b"}},
        // The program name keeps its backslashes; quotes only group.
        {"\"C:\\Program Files\\mesh\\meshconv.exe\" x", {"C:\\Program Files\\mesh\\meshconv.exe", "x"}},
        {"p \"a b\" c", {"p", "a b", "c"}},
        {"p a\"b c\"d", {"p", "ab cd"}},
        {"p \"\"", {"p", ""}},
        // Backslashes are literal unless a quote follows them.
        {"p C:\\dir\\file", {"p", "C:\\dir\\file"}},
        {"p a\\\\\"b c\"", {"p", "a\\b c"}},
        {"p a\\\"b", {"p", "a\"b"}},
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {"p \"a\\\\\"", {"p", "a\\"}},
        // A doubled quote inside quotes is a literal quote.
        {"p \"a\"\"b\"", {"p", "a\"b"}},
        // A line that starts with a blank has an empty program name.
        {" x", {"", "x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::split_command_line(c.line), c.words) << c.line;
}

}  // namespace
