// Placeholder: replaced by the real implementation.
#include "platform/process.h"
#include <cstdlib>

namespace platform {
std::optional<std::string> environment_variable(const char*) { std::abort(); }
std::vector<std::string> command_line_words() { std::abort(); }
void disable_error_dialogs() { std::abort(); }
std::optional<std::string> error_text(ErrorCode) { std::abort(); }
void write_standard_error(std::string_view) { std::abort(); }
bool redirect_standard_error(const std::string&) { std::abort(); }
bool debugger_attached() { std::abort(); }
void breakpoint_trap() { std::abort(); }
void exit_process(int) { std::abort(); }
void abnormal_termination() { std::abort(); }
}
