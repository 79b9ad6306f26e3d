#include "platform/processors.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

#include "platform/posix/cgroup_quota.h"

namespace platform {

unsigned usable_processors() {
    unsigned count = 1;
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    // A system with more processors than the set holds refuses the call: count them all then.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        count = static_cast<unsigned>(CPU_COUNT(&set));
    } else {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        count = online > 0 ? static_cast<unsigned>(online) : 1;
    }
    if (const auto quota = cgroup_quota("/proc/self", "/")) count = std::min(count, *quota);
#else
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    count = online > 0 ? static_cast<unsigned>(online) : 1;
#endif
    return std::max(count, 1u);
}

}  // namespace platform
