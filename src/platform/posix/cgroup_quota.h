// The CPU quota of the process's cgroup on Linux (cgroup v2), found through the files of the
// process and the mounted hierarchy.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The processors the smallest cgroup v2 `cpu.max` quota allows of the process's group and the
// groups above it, up to the top of the mounted hierarchy: the group is the "0::" line of
// `proc_self`/cgroup, the hierarchy the cgroup2 mount of `proc_self`/mountinfo, its folder
// that mount point under `root`. Nothing when no group there has a quota ("max"), and when
// a file is missing or not of its shape (a host with cgroup v1 only, no v2 mount, a group
// outside the mount). The run passes "/proc/self" and "/".
std::optional<unsigned> cgroup_quota(const std::string& proc_self, const std::string& root);

}  // namespace platform
