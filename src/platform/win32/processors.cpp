#include "platform/processors.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <bit>

namespace platform {

bool single_processor() {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    // A process spread over several processor groups reports no mask: it has many.
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) return false;
    return std::popcount(static_cast<unsigned long long>(process_mask)) == 1;
}

}  // namespace platform
