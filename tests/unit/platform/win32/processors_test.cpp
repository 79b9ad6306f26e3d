// The processors of the Windows backend: the affinity mask, capped by the CPU rate of the
// process's job object. Where the system has no CPU rate control for jobs (older Windows, or
// Wine), the query fails and the count is the mask's.
#include "platform/processors.h"

#include "platform/win32/job_quota.h"

#include <gtest/gtest.h>

#include <bit>
#include <optional>

namespace {

// A job's rate control as the system hands it over: only an enabled hard cap caps; weights do
// not, nor does a rate control that is off.
TEST(Win32Processors, OnlyAnEnabledHardCapCapsTheProcessors) {
    const struct {
        DWORD flags;
        DWORD rate;
        std::optional<unsigned> processors;
    } cases[] = {
        {JOB_OBJECT_CPU_RATE_CONTROL_ENABLE | JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP, 2500, 4u},
        {JOB_OBJECT_CPU_RATE_CONTROL_ENABLE | JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP, 2501, 5u},
        {JOB_OBJECT_CPU_RATE_CONTROL_ENABLE | JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP, 100, 1u},
        {JOB_OBJECT_CPU_RATE_CONTROL_ENABLE | JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP | JOB_OBJECT_CPU_RATE_CONTROL_NOTIFY, 5000,
         8u},
        {JOB_OBJECT_CPU_RATE_CONTROL_ENABLE | JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP, 0, std::nullopt},
        {JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP, 2500, std::nullopt},     // not enabled
        {JOB_OBJECT_CPU_RATE_CONTROL_ENABLE, 2500, std::nullopt},       // a rate that is only scheduled
        {JOB_OBJECT_CPU_RATE_CONTROL_ENABLE | JOB_OBJECT_CPU_RATE_CONTROL_WEIGHT_BASED, 5, std::nullopt},
        {0, 10000, std::nullopt},
    };
    for (const auto& c : cases) {
        JOBOBJECT_CPU_RATE_CONTROL_INFORMATION control{};
        control.ControlFlags = c.flags;
        control.CpuRate = c.rate;
        EXPECT_EQ(platform::cap_processors(control, 16), c.processors) << "flags " << c.flags << ", rate " << c.rate;
    }
}

// A job of the test's own, with no process in it: no cap until one is set; a hard cap of a
// quarter of 16 processors is 4 of them. Where the system cannot set one, only the first holds.
TEST(Win32Processors, AJobsHardCapIsReadBack) {
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(platform::job_quota(job, 16), std::nullopt);
    JOBOBJECT_CPU_RATE_CONTROL_INFORMATION control{};
    control.ControlFlags = JOB_OBJECT_CPU_RATE_CONTROL_ENABLE | JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP;
    control.CpuRate = 2500;
    const bool capped = SetInformationJobObject(job, JobObjectCpuRateControlInformation, &control, sizeof control);
    const DWORD why = GetLastError();
    if (capped) {
        EXPECT_EQ(platform::job_quota(job, 16), 4u);
    }
    CloseHandle(job);
    if (!capped) GTEST_SKIP() << "no CPU rate control for jobs here (error " << why << ")";
}

// The process's own count: its affinity mask, and no more than its job allows (this test
// process's job, when it is in one, is the runner's).
TEST(Win32Processors, TheCountIsTheMasksCappedByTheJob) {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask));
    ASSERT_NE(process_mask, 0u);
    unsigned expected = static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process_mask)));
    const auto quota = platform::job_quota(nullptr, GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
    if (quota && *quota < expected) expected = *quota;
    EXPECT_EQ(platform::usable_processors(), expected);
    EXPECT_EQ(platform::single_processor(), expected == 1);
}

}  // namespace
