#include "runtime/command_line.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <string_view>

#include "platform/process.h"

namespace runtime {
namespace {

constexpr std::string_view kUsageWords[] = {"--help", "-h"};
constexpr std::string_view kVersionWords[] = {"--version", "-V"};

bool is_usage_word(std::string_view word) {
    const std::string_view platform_word = platform::usage_request_word();
    return std::ranges::find(kUsageWords, word) != std::end(kUsageWords) ||
           (!platform_word.empty() && word == platform_word);
}

bool is_version_word(std::string_view word) {
    return std::ranges::find(kVersionWords, word) != std::end(kVersionWords);
}

// "  --help, -h        this text": the words, then the meaning in a column of its own.
std::string option_line(std::string words, std::string_view meaning) {
    constexpr std::size_t kMeaningColumn = 22;
    words.insert(0, "  ");
    words.resize(std::max(kMeaningColumn, words.size() + 1), ' ');
    return words.append(meaning).append("\n");
}

// Made once and never destroyed, so that no exit routine is registered for it.
std::vector<std::string>*& kept_words() {
    static std::vector<std::string>* words = nullptr;
    return words;
}

const std::vector<std::string>& read_command_line() {
    std::vector<std::string>*& words = kept_words();
    if (words == nullptr) words = new std::vector<std::string>(platform::command_line_words());
    return *words;
}

}  // namespace

CommandLineRequest command_line_request(const std::vector<std::string>& words) {
    if (words.size() != 2) return CommandLineRequest::Convert;
    if (is_usage_word(words[1])) return CommandLineRequest::Usage;
    if (is_version_word(words[1])) return CommandLineRequest::Version;
    return CommandLineRequest::Convert;
}

std::string usage_text() {
    std::string usage_words = "--help, -h";
    const std::string_view platform_word = platform::usage_request_word();
    if (!platform_word.empty()) (usage_words += ", ") += platform_word;
    return "Usage: meshconv\n"
           "Reads mesh_export.txt in the current directory and writes MESH there: an ELEME block of\n"
           "element records and a CONNE block of connection records. It takes no options; any other\n"
           "command line is ignored. On success it prints nothing and exits with status 0; a failure\n"
           "is reported on standard error and ends with its number as the exit status.\n"
           "\n"
           "The environment variables that adjust the files, the line ends and the reports, and every\n"
           "exit status, are described in the manual page (man meshconv) and in README.md.\n"
           "\n"
           "Asked alone, as the whole command line, each of these answers and touches no file:\n" +
           option_line(usage_words, "this text") + option_line("--version, -V", "the version");
}

std::string version_text() { return "meshconv " MESHCONV_VERSION "\n"; }

std::optional<int> answer_command_line() {
    std::string answer;
    try {
        switch (command_line_request(read_command_line())) {
            case CommandLineRequest::Convert: return std::nullopt;
            case CommandLineRequest::Usage: answer = usage_text(); break;
            case CommandLineRequest::Version: answer = version_text(); break;
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    // A reader that has gone is a failed write like any other, not the end of the process.
    platform::ignore_write_signals();
    const platform::ErrorCode error = platform::write_standard_output(answer);
    if (error == 0) return 0;
    std::string notice = "meshconv: standard output: ";
    notice += platform::error_text(error).value_or("cannot be written\r\n");
    platform::write_standard_error(notice);
    return kAnswerNotWritten;
}

void keep_command_line() { read_command_line(); }

}  // namespace runtime
