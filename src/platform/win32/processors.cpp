#include "platform/processors.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <bit>

#include "platform/win32/job_quota.h"

namespace platform {

unsigned usable_processors() {
    const DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    const unsigned all = active > 0 ? static_cast<unsigned>(active) : 1u;
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    // A process spread over several processor groups reports no mask: count them all then.
    unsigned count = all;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
        count = static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process_mask)));
    }
    // The job's rate is a share of every processor of the system, whatever the mask.
    if (const auto quota = job_quota(nullptr, all)) count = std::min(count, *quota);
    return std::max(count, 1u);
}

}  // namespace platform
