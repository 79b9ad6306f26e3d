// The command line: kept for the run, which takes no arguments, except for the two questions a
// user may ask of any program, how it is used and which version it is. Those are answered on
// standard output before the run begins, so that asking touches no file.
#pragma once

#include <optional>
#include <string_view>

namespace runtime {

enum class CommandLineRequest { Convert, Usage, Version };

// What the words (the program's name first) ask for: Usage or Version only when there is exactly
// one word after the name and it is one of "--help", "-h" (or the platform's own word, "/?" on
// Windows) or "--version", "-V"; any other command line asks for the conversion, which ignores it.
CommandLineRequest command_line_request(int count, const char* const* words);

// The texts written for those requests, each ending with a line feed: constants, so that an
// answer needs no memory.
std::string_view usage_text();
std::string_view version_text();

// The exit status when the answer cannot be written to standard output (its reason is written
// to standard error, without a report).
inline constexpr int kAnswerNotWritten = 38;

// When the words that the process entry was given ask for the usage or the version, writes the
// answer and returns the status to end with (0, or kAnswerNotWritten). Nothing when the
// conversion is to run. Takes no memory: it comes before the run has its reserve.
std::optional<int> answer_command_line(int count, const char* const* words);

// Keeps the command line for the run, as the platform splits it (read once).
void keep_command_line();

}  // namespace runtime
