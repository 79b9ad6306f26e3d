#include "platform/processors.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <bit>

namespace platform {

unsigned usable_processors() {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    // A process spread over several processor groups reports no mask: count them all then.
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) || process_mask == 0) {
        const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
        return all > 0 ? static_cast<unsigned>(all) : 1u;
    }
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process_mask)));
}

}  // namespace platform
