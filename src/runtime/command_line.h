// The command line: kept for the run, which takes no arguments, except for the two questions a
// user may ask of any program, how it is used and which version it is. Those are answered on
// standard output before the run begins, so that asking touches no file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace runtime {

enum class CommandLineRequest { Convert, Usage, Version };

// What the words (the program's name first) ask for: Usage or Version only when there is exactly
// one word after the name and it is one of "--help", "-h" (or the platform's own word, "/?" on
// Windows) or "--version", "-V"; any other command line asks for the conversion, which ignores it.
CommandLineRequest command_line_request(const std::vector<std::string>& words);

// The texts written for those requests, each ending with a line feed.
std::string usage_text();
std::string version_text();

// The exit status when the answer cannot be written to standard output (its reason is written
// to standard error, without a report).
inline constexpr int kAnswerNotWritten = 38;

// Reads the command line and, when it asks for the usage or the version, writes the answer and
// returns the status to end with (0, or kAnswerNotWritten). Nothing when the conversion is to
// run; so also when there is no memory to read the command line with (the run's start then
// meets the same shortage and reports it).
std::optional<int> answer_command_line();

// Keeps the command line for the run (read once; a second call keeps what the first read).
void keep_command_line();

}  // namespace runtime
