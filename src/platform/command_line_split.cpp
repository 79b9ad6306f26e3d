/*
 * Splits a command line into words, with the program name under simpler quoting rules than the
 * arguments behind it. Quotes group blanks into a word and are themselves dropped unless escaped.
 */
#include "platform/command_line_split.h"

namespace platform {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    const std::size_t n = line.size();

    // The program name: quotes toggle, backslashes are path separators.
    {
        std::string word;
        bool quoted = false;
        while (i < n && (quoted || !is_blank(line[i]))) {
            if (line[i] == '"') {
                quoted = !quoted;
            } else {
                word += line[i];
            }
            ++i;
        }
        // An empty line gives no words, but a line that starts with a blank gives an empty program
        // name.
        if (n > 0) words.push_back(std::move(word));
    }

    while (true) {
        while (i < n && is_blank(line[i])) ++i;
        if (i >= n) break;
        std::string word;
        bool quoted = false;
        while (i < n && (quoted || !is_blank(line[i]))) {
            if (line[i] == '\\') {
                std::size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    // Backslashes are halved only before a quote: three and a quote give one
                    // backslash and a literal quote. After an even number, the quote is left for
                    // the next pass, where it opens or closes quoting.
                    word.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        word += '"';
                        ++i;
                    }
                } else {
                    word.append(slashes, '\\');
                }
            } else if (line[i] == '"') {
                // Inside quotes, a doubled quote adds one quote and quoting goes on.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    word += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                word += line[i];
                ++i;
            }
        }
        // Pushed even when empty, so a bare pair of quotes is an empty argument.
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace platform
