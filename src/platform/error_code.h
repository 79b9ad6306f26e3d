// The platform's own error code, shared by every part that passes one on.
#pragma once

#include <cstdint>

namespace platform {

// errno on POSIX, GetLastError() on Windows. 0 is "no error".
using ErrorCode = std::uint32_t;

}  // namespace platform
