// The walk that finds the CPU quota of the process's cgroup, over small fake trees of
// /proc/self and the mounted hierarchy in a temporary folder: the group's line, the cgroup2
// mount (where it is mounted and which group is its top), the cpu.max of the group and of the
// groups above it.
#include "platform/posix/cgroup_quota.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace {

// The mounts every tree has besides its cgroup ones.
const std::string kOtherMounts =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n";
// The unified hierarchy where systemd mounts it, its top the root group.
const std::string kUnified = "30 22 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw\n";

struct Case {
    const char* name;
    std::optional<std::string> cgroup;      // /proc/self/cgroup; nothing: no such file
    std::optional<std::string> mountinfo;   // /proc/self/mountinfo
    std::vector<std::pair<std::string, std::string>> files;   // (folder below the root, its cpu.max)
    std::optional<unsigned> processors;
};

const std::string kJob = "0::/job.slice/task\n";

const Case kCases[] = {
    {"OnlyTheGroupHasAQuota", kJob, kOtherMounts + kUnified, {{"sys/fs/cgroup/job.slice/task", "200000 100000\n"}}, 2u},
    {"OnlyTheParentHasAQuota", kJob, kOtherMounts + kUnified, {{"sys/fs/cgroup/job.slice", "300000 100000\n"}}, 3u},
    {"TheParentsQuotaIsSmaller", kJob, kOtherMounts + kUnified,
     {{"sys/fs/cgroup/job.slice/task", "400000 100000\n"}, {"sys/fs/cgroup/job.slice", "150000 100000\n"}}, 2u},
    {"TheGroupsQuotaIsSmaller", kJob, kOtherMounts + kUnified,
     {{"sys/fs/cgroup/job.slice/task", "100000 100000\n"}, {"sys/fs/cgroup/job.slice", "800000 100000\n"}}, 1u},
    {"SmallestInTheMiddleOfFourLevels", "0::/a/b/c/d\n", kOtherMounts + kUnified,
     {{"sys/fs/cgroup/a/b/c/d", "max 100000\n"},
      {"sys/fs/cgroup/a/b/c", "900000 100000\n"},
      {"sys/fs/cgroup/a/b", "250000 100000\n"},
      {"sys/fs/cgroup/a", "700000 100000\n"}},
     3u},
    {"MaxEverywhere", kJob, kOtherMounts + kUnified,
     {{"sys/fs/cgroup/job.slice/task", "max 100000\n"}, {"sys/fs/cgroup/job.slice", "max 100000\n"}}, std::nullopt},
    {"MaxInTheGroupAQuotaAbove", kJob, kOtherMounts + kUnified,
     {{"sys/fs/cgroup/job.slice/task", "max 100000\n"}, {"sys/fs/cgroup/job.slice", "500000 100000\n"}}, 5u},
    {"BelowOneProcessor", kJob, kOtherMounts + kUnified, {{"sys/fs/cgroup/job.slice/task", "20000 100000\n"}}, 1u},
    {"MalformedEverywhere", kJob, kOtherMounts + kUnified,
     {{"sys/fs/cgroup/job.slice/task", "garbage\n"}, {"sys/fs/cgroup/job.slice", "100000 abc\n"}}, std::nullopt},
    {"MalformedInTheGroupAQuotaAbove", kJob, kOtherMounts + kUnified,
     {{"sys/fs/cgroup/job.slice/task", ""}, {"sys/fs/cgroup/job.slice", "200000 100000\n"}}, 2u},
    {"NoCpuMaxAnywhere", kJob, kOtherMounts + kUnified, {}, std::nullopt},
    // A container with a cgroup namespace of its own: its group is the top of its mount.
    {"ContainerAtTheTopOfItsMount", "0::/\n", kOtherMounts + kUnified, {{"sys/fs/cgroup", "250000 100000\n"}}, 3u},
    // A mount whose top is a group further down: the group's path below it, nothing above it.
    {"MountOfAGroupBelowTheRoot", "0::/kubepods/pod1/c1\n",
     kOtherMounts + "31 22 0:26 /kubepods/pod1 /sys/fs/cgroup ro,relatime - cgroup2 cgroup2 rw\n",
     {{"sys/fs/cgroup/c1", "200000 100000\n"},
      {"sys/fs/cgroup", "600000 100000\n"},
      {"sys/fs/cgroup/kubepods/pod1/c1", "100000 100000\n"}},
     2u},
    {"GroupOutsideTheMount", "0::/other/c1\n",
     kOtherMounts + "31 22 0:26 /kubepods /sys/fs/cgroup ro,relatime - cgroup2 cgroup2 rw\n",
     {{"sys/fs/cgroup/other/c1", "100000 100000\n"}, {"sys/fs/cgroup/c1", "100000 100000\n"}}, std::nullopt},
    {"GroupWhoseNameBeginsLikeTheMountsTop", "0::/kubepods2/c1\n",
     kOtherMounts + "31 22 0:26 /kubepods /sys/fs/cgroup ro,relatime - cgroup2 cgroup2 rw\n",
     {{"sys/fs/cgroup/2/c1", "100000 100000\n"}, {"sys/fs/cgroup/c1", "100000 100000\n"}}, std::nullopt},
    // A group outside the process's cgroup namespace is shown with "..": not walked out of the mount.
    {"GroupOutsideTheNamespace", "0::/../../other\n", kOtherMounts + kUnified,
     {{"sys/fs/cgroup", "max 100000\n"}, {"sys/other", "100000 100000\n"}}, std::nullopt},
    // The hybrid layout: cgroup v1 controllers at /sys/fs/cgroup, the unified hierarchy beside them.
    {"HybridHost", "12:cpu,cpuacct:/user.slice\n1:name=systemd:/user.slice\n0::/user.slice\n",
     kOtherMounts + "30 22 0:26 / /sys/fs/cgroup ro - tmpfs tmpfs ro,mode=755\n"
                    "31 30 0:27 / /sys/fs/cgroup/unified rw,relatime shared:5 - cgroup2 cgroup2 rw\n"
                    "32 30 0:28 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:6 - cgroup cgroup rw,cpu,cpuacct\n",
     {{"sys/fs/cgroup/unified/user.slice", "300000 100000\n"}, {"sys/fs/cgroup/user.slice", "100000 100000\n"}}, 3u},
    // cgroup v1 only: the "0::/" line is there, no cgroup2 mount is.
    {"CgroupV1OnlyHost", "4:memory:/a\n3:cpu,cpuacct:/\n0::/\n",
     kOtherMounts + "30 22 0:26 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755\n"
                    "31 30 0:27 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n",
     {{"sys/fs/cgroup", "100000 100000\n"}, {"sys/fs/cgroup/cpu,cpuacct", "100000 100000\n"}}, std::nullopt},
    {"CgroupV1OnlyWithoutTheUnifiedLine", "4:memory:/a\n3:cpu,cpuacct:/\n", kOtherMounts + kUnified,
     {{"sys/fs/cgroup", "100000 100000\n"}}, std::nullopt},
    {"NoCgroupFile", std::nullopt, kOtherMounts + kUnified, {{"sys/fs/cgroup/job.slice/task", "100000 100000\n"}},
     std::nullopt},
    {"NoMountinfo", kJob, std::nullopt, {{"sys/fs/cgroup/job.slice/task", "100000 100000\n"}}, std::nullopt},
    {"MalformedMountinfo", kJob, "30 22 0:26 / /sys/fs/cgroup cgroup2\n- cgroup2\n",
     {{"sys/fs/cgroup/job.slice/task", "100000 100000\n"}}, std::nullopt},
    {"MountPointWithABlank", kJob, kOtherMounts + "30 22 0:26 / /sys/fs/my\\040cgroup rw - cgroup2 cgroup2 rw\n",
     {{"sys/fs/my cgroup/job.slice/task", "200000 100000\n"}}, 2u},
    // The unified line after many long lines of v1 controllers.
    {"UnifiedLineFarDown",
     [] {
         std::string text;
         for (int i = 13; i > 0; --i) text += std::to_string(i) + ":controller" + std::to_string(i) + ":/" + std::string(60, 'x') + "\n";
         return text + kJob;
     }(),
     kOtherMounts + kUnified, {{"sys/fs/cgroup/job.slice/task", "400000 100000\n"}}, 4u},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class CgroupQuota : public testing::TestWithParam<Case> {};

TEST_P(CgroupQuota, GivesTheSmallestQuotaOfTheGroupAndThoseAboveIt) {
    const Case& c = GetParam();
    const test_support::TempDir dir;
    std::filesystem::create_directories(dir.path() / "proc/self");
    if (c.cgroup) dir.write_file("proc/self/cgroup", *c.cgroup);
    if (c.mountinfo) dir.write_file("proc/self/mountinfo", *c.mountinfo);
    for (const auto& [folder, cpu_max] : c.files) {
        std::filesystem::create_directories(dir.path() / folder);
        dir.write_file(folder + "/cpu.max", cpu_max);
    }
    EXPECT_EQ(platform::cgroup_quota((dir.path() / "proc/self").string(), dir.path().string()), c.processors);
}

INSTANTIATE_TEST_SUITE_P(Trees, CgroupQuota, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
