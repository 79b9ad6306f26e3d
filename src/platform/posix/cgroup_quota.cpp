#include "platform/posix/cgroup_quota.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/processors.h"

namespace platform {
namespace {

// A file of /proc or /sys whole, up to a bound far above what such a file holds; empty when
// it cannot be read.
std::string small_file(const std::string& path) {
    constexpr std::size_t kMost = 1 << 20;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || text.size() > kMost) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

// The lines of `text`, one at a time.
template <typename Each>
void for_each_line(std::string_view text, Each each) {
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        if (each(text.substr(0, end))) return;
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

// The group of the unified hierarchy: the path of the "0::/the/group" line.
std::optional<std::string> unified_group(std::string_view groups) {
    std::optional<std::string> group;
    for_each_line(groups, [&](std::string_view line) {
        if (!line.starts_with("0::/")) return false;
        group = std::string(line.substr(3));
        return true;
    });
    return group;
}

// A path of mountinfo with its octal escapes ("\040" for a blank) undone.
std::string unescaped(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

struct Mount {
    std::string root;    // the group at the top of the mount
    std::string point;   // where it is mounted
};

// The cgroup2 mount a line of mountinfo describes, from its blank-separated fields: "36 35 0:30
// /top /point options [tags] - cgroup2 source options".
std::optional<Mount> cgroup2_mount(std::string_view line) {
    std::string_view fields[5];
    std::size_t count = 0;
    bool separator = false;
    std::string_view type;
    while (!line.empty()) {
        const std::size_t blank = std::min(line.find(' '), line.size());
        const std::string_view field = line.substr(0, blank);
        line.remove_prefix(std::min(blank + 1, line.size()));
        if (field.empty()) continue;
        if (separator) {
            type = field;
            break;
        }
        if (count < 5) {
            fields[count++] = field;
        } else if (field == "-") {
            separator = true;
        }
    }
    if (count < 5 || type != "cgroup2") return std::nullopt;
    return Mount{unescaped(fields[3]), unescaped(fields[4])};
}

// `group` below (or at) the mount's `top`: the rest of its path, "" at the top itself.
std::optional<std::string> below(const std::string& group, const std::string& top) {
    if (top == "/") return group == "/" ? std::string() : group;
    if (group == top) return std::string();
    if (group.starts_with(top) && group[top.size()] == '/') return group.substr(top.size());
    return std::nullopt;
}

// A path that leaves the folder it starts from ("/../x": a group outside the process's cgroup
// namespace) cannot be walked up inside the mount.
bool climbs_out(std::string_view path) {
    return path == ".." || path.starts_with("../") || path.find("/../") != std::string_view::npos ||
           path.ends_with("/..");
}

}  // namespace

std::optional<unsigned> cgroup_quota(const std::string& proc_self, const std::string& root) {
    const auto group = unified_group(small_file(proc_self + "/cgroup"));
    if (!group || climbs_out(*group)) return std::nullopt;
    std::string top;   // the folder of the mount's top group
    std::optional<std::string> rest;   // the process's group below it
    for_each_line(small_file(proc_self + "/mountinfo"), [&](std::string_view line) {
        const auto mount = cgroup2_mount(line);
        if (!mount || !(rest = below(*group, mount->root))) return false;
        top = (root == "/" ? std::string() : root) + (mount->point == "/" ? std::string() : mount->point);
        return true;
    });
    if (!rest) return std::nullopt;
    // The group's quota and those of the groups above it: a group's share is its parent's at most.
    std::optional<unsigned> smallest;
    for (;;) {
        if (const auto quota = quota_processors(small_file(top + *rest + "/cpu.max"))) {
            smallest = smallest ? std::min(*smallest, *quota) : *quota;
        }
        if (rest->empty()) break;
        rest->resize(rest->rfind('/'));
    }
    return smallest;
}

}  // namespace platform
