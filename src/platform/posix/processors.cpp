#include "platform/processors.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace platform {
namespace {

// The first bytes of a small file of /proc or /sys; empty when it cannot be read.
std::string small_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char text[512];
    const ssize_t got = read(fd, text, sizeof text);
    close(fd);
    return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
}

// The smallest CPU quota of the process's cgroup v2 group and the groups above it.
std::optional<unsigned> cgroup_quota() {
    const std::string groups = small_file("/proc/self/cgroup");
    // The unified hierarchy's line: "0::/the/group".
    const std::size_t at = groups.find("0::");
    if (at == std::string::npos || (at != 0 && groups[at - 1] != '\n')) return std::nullopt;
    std::string group = groups.substr(at + 3, groups.find('\n', at) - (at + 3));
    std::optional<unsigned> smallest;
    for (;;) {
        if (const auto quota = quota_processors(small_file("/sys/fs/cgroup" + group + "/cpu.max"))) {
            smallest = smallest ? std::min(*smallest, *quota) : *quota;
        }
        if (group.empty() || group == "/") break;
        group.resize(group.rfind('/'));
    }
    return smallest;
}

}  // namespace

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
    if (const auto quota = cgroup_quota()) count = std::min(count, *quota);
#else
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    count = online > 0 ? static_cast<unsigned>(online) : 1;
#endif
    return std::max(count, 1u);
}

}  // namespace platform
