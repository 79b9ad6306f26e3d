#include "platform/processors.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>
#include <vector>

namespace {

#if defined(__linux__)
// The answer follows the calling thread's affinity mask: confined to one processor, or given two.
TEST(PosixProcessors, SingleProcessorFollowsTheAffinityMask) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    }
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(platform::single_processor(), cpus.size() == 1);

    // A thread of its own, so that the test process keeps its mask.
    auto confined_to = [](const std::vector<int>& chosen) {
        bool single = false;
        std::thread([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu : chosen) CPU_SET(cpu, &set);
            ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
            single = platform::single_processor();
        }).join();
        return single;
    };
    EXPECT_TRUE(confined_to({cpus[0]}));
    if (cpus.size() >= 2) {
        EXPECT_FALSE(confined_to({cpus[0], cpus[1]}));
    }
}
#endif

}  // namespace
