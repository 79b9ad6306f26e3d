// Placeholder: replaced by the real implementation.
#include "platform/files.h"
#include <cstdlib>

namespace platform {
// std::abort does not return, so these bodies need no return statement despite their result types;
// a call raises SIGABRT, runs no destructors or atexit handlers, and hands no error code to the
// caller.
Refusal classify_error(ErrorCode) { std::abort(); }
OpenResult open_file(const std::string&, Access, Sharing, Creation) { std::abort(); }
bool is_disk_file(File) { std::abort(); }
IoResult read_file(File, std::span<char>) { std::abort(); }
ErrorCode write_file(File, std::span<const char>) { std::abort(); }
ErrorCode set_end_of_file(File) { std::abort(); }
ErrorCode close_file(File) { std::abort(); }
std::string full_path_name(std::string_view) { std::abort(); }
bool append_to_file(const std::string&, std::string_view) { std::abort(); }
}
