// The platform-independent half of run_program: environment editing and launcher words.
// Starting and waiting for the child is in run_program_posix.cpp.
#include "support/run_program.h"

namespace test_support {

// Adds the variable or replaces its value; returning the object lets edits be chained.
Environment& Environment::set(const std::string& name, const std::string& value) {
    variables_[name] = value;
    return *this;
}

Environment& Environment::unset(const std::string& name) {
    variables_.erase(name);
    return *this;
}

Environment& Environment::unset_prefix(std::string_view prefix) {
    for (auto it = variables_.begin(); it != variables_.end();) {
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns and
        // steps forward only when nothing was removed.
        if (std::string_view(it->first).starts_with(prefix))
            it = variables_.erase(it);
        else
            ++it;
    }
    return *this;
}

void Environment::add_entry(std::string_view entry) {
    // The first equals sign divides the entry, so A=b=c gives the name A and the value b=c. A
    // later entry of the same name replaces the earlier one.
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) return;
    variables_[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
}

std::vector<std::string> command_words(const ProgramRequest& request) {
    // Starts from a copy of the launcher; when that is empty, the program itself becomes the first
    // word.
    std::vector<std::string> words = request.launcher;
    words.push_back(request.program);
    words.insert(words.end(), request.arguments.begin(), request.arguments.end());
    return words;
}

// A variable set to an empty text gives an empty string, while an absent one gives nullopt.
std::optional<std::string> Environment::get(const std::string& name) const {
    auto it = variables_.find(name);
    if (it == variables_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> Environment::entries() const {
    std::vector<std::string> out;
    out.reserve(variables_.size());
    for (const auto& [name, value] : variables_) out.push_back(name + "=" + value);
    return out;
}

std::string ProgramResult::describe_end() const {
    switch (end) {
        case End::Exited: return "exit status " + std::to_string(exit_status);
        case End::Signalled: return "signal " + std::to_string(signal);
        case End::TimedOut: return "timed out";
        case End::LaunchFailed: return "launch failed: " + failure;
    }
    // Reached only if end holds a value outside the enumeration.
    return "unknown end";
}

// Words are cut at each bar and copied, so the result does not depend on the joined text: a||b
// gives a and b.
std::vector<std::string> launcher_words(std::string_view joined) {
    std::vector<std::string> words;
    while (!joined.empty()) {
        const auto bar = joined.find('|');
        const auto word = joined.substr(0, bar);
        if (!word.empty()) words.emplace_back(word);
        // The last word has no bar after it. Without this break, npos + 1 would wrap to 0, nothing
        // would be removed and the loop would never end.
        if (bar == std::string_view::npos) break;
        joined.remove_prefix(bar + 1);
    }
    return words;
}

}  // namespace test_support
