/*
 * Recognises a command line that is a single help or version word, answers it on standard output
 * and turns the result of that write into an exit status. Classification comes first and touches
 * no output; the chosen text is then written, and an empty optional tells the caller to go on with
 * the conversion. Separately, the words as the platform splits them can be copied to the heap for
 * the rest of the process.
 */
#include "runtime/command_line.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "platform/process.h"

namespace runtime {
namespace {

constexpr std::string_view kUsageWords[] = {"--help", "-h"};
constexpr std::string_view kVersionWords[] = {"--version", "-V"};

bool is_usage_word(std::string_view word) {
    // The platform may have no word of its own and return an empty one. Without the emptiness
    // check, an empty argument, as in meshconv "", would compare equal to it and count as a usage
    // request.
    const std::string_view platform_word = platform::usage_request_word();
    return std::ranges::find(kUsageWords, word) != std::end(kUsageWords) ||
           (!platform_word.empty() && word == platform_word);
}

bool is_version_word(std::string_view word) {
    return std::ranges::find(kVersionWords, word) != std::end(kVersionWords);
}

// A macro because adjacent string literals join when compiled: both usage texts share this head
// and still stay constants.
#define MESHCONV_USAGE_HEAD                                                                         \
    "Usage: meshconv\n"                                                                             \
    "Reads mesh_export.txt in the current directory and writes MESH there: an ELEME block of\n"     \
    "element records and a CONNE block of connection records. It takes no options; any other\n"    \
    "command line is ignored. On success it prints nothing and exits with status 0; a failure\n"   \
    "is reported on standard error and ends with its number as the exit status.\n"                 \
    "\n"                                                                                            \
    "The environment variables that adjust the files, the line ends and the reports, and every\n"  \
    "exit status, are described in the manual page (man meshconv) and in README.md.\n"             \
    "\n"                                                                                            \
    "Asked alone, as the whole command line, each of these answers and touches no file:\n"

constexpr std::string_view kUsage = MESHCONV_USAGE_HEAD
    "  --help, -h          this text\n"
    "  --version, -V       the version\n";
constexpr std::string_view kUsageWithPlatformWord = MESHCONV_USAGE_HEAD
    "  --help, -h, /?      this text\n"
    "  --version, -V       the version\n";
#undef MESHCONV_USAGE_HEAD

// Made once and never destroyed, so that no exit routine is registered for it.
std::vector<std::string>* g_kept_words = nullptr;

}  // namespace

// The count includes the program's name, so "meshconv -h" has count 2 and gives Usage, while
// "meshconv -h -V" has count 3 and gives Convert. The null test must precede the comparisons,
// which build a string_view from the word.
CommandLineRequest command_line_request(int count, const char* const* words) {
    if (count != 2 || words[1] == nullptr) return CommandLineRequest::Convert;
    if (is_usage_word(words[1])) return CommandLineRequest::Usage;
    if (is_version_word(words[1])) return CommandLineRequest::Version;
    return CommandLineRequest::Convert;
}

// Tests the same platform word as is_usage_word, so the text lists "/?" only where a platform word
// is accepted.
std::string_view usage_text() { return platform::usage_request_word().empty() ? kUsage : kUsageWithPlatformWord; }

// MESHCONV_VERSION must be a string literal, since it is joined to its neighbours when compiled.
std::string_view version_text() { return "meshconv " MESHCONV_VERSION "\n"; }

std::optional<int> answer_command_line(int count, const char* const* words) {
    std::string_view answer;
    switch (command_line_request(count, words)) {
        case CommandLineRequest::Convert: return std::nullopt;
        case CommandLineRequest::Usage: answer = usage_text(); break;
        case CommandLineRequest::Version: answer = version_text(); break;
    }
    // A reader that has gone is a failed write like any other, not the end of the process.
    platform::ignore_write_signals();
    const platform::ErrorCode error = platform::write_standard_output(answer);
    if (error == 0) return 0;
    platform::write_standard_error("meshconv: standard output: ");
    try {
        // Looking up the reason may find none or run out of memory; either way the fixed words
        // complete the line begun above.
        platform::write_standard_error(platform::error_text(error).value_or("cannot be written\r\n"));
    } catch (const std::bad_alloc&) {
        platform::write_standard_error("cannot be written\r\n");
    }
    return kAnswerNotWritten;
}

// A repeated call keeps the first copy.
void keep_command_line() {
    if (g_kept_words == nullptr) g_kept_words = new std::vector<std::string>(platform::command_line_words());
}

}  // namespace runtime
