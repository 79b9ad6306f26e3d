#include "platform/processors.h"

#include <sched.h>

namespace platform {

bool single_processor() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    // A system with more processors than the set holds refuses the call: it has many.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
    return CPU_COUNT(&set) == 1;
#else
    return false;
#endif
}

}  // namespace platform
