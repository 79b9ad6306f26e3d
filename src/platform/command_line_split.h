// Splitting a Windows command line into words, by the rules of the C runtime's argv.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Words are separated by blanks and tabs outside double quotes; quotes group and are dropped;
// 2n backslashes before a quote give n backslashes and the quote acts, 2n+1 give n and a
// literal quote; "" inside quotes is a literal quote; other backslashes are literal. The first
// word (the program) ends at the first blank or tab outside quotes, with no backslash rules.
std::vector<std::string> split_command_line(std::string_view line);

}  // namespace platform
