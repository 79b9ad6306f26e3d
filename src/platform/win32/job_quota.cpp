/*
 * Reads a job object's CPU rate control and turns it into a processor count, with the query kept
 * apart from the judging of its flags.
 */
#include "platform/win32/job_quota.h"

#include "platform/processors.h"

namespace platform {

std::optional<unsigned> cap_processors(const JOBOBJECT_CPU_RATE_CONTROL_INFORMATION& control, unsigned all_processors) {
    constexpr DWORD kHardCap = JOB_OBJECT_CPU_RATE_CONTROL_ENABLE | JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP;
    // CpuRate shares a union with the weight, so it is a rate only once these flags are checked:
    // 0x5 (enable, hard cap) passes, 0x1 and 0x7 do not.
    if ((control.ControlFlags & kHardCap) != kHardCap || (control.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_WEIGHT_BASED) != 0) {
        return std::nullopt;
    }
    return rate_processors(control.CpuRate, all_processors);
}

std::optional<unsigned> job_quota(HANDLE job, unsigned all_processors) {
    JOBOBJECT_CPU_RATE_CONTROL_INFORMATION control{};
    // Fails outside a job, and where the system has no CPU rate control (before Windows 8).
    if (!QueryInformationJobObject(job, JobObjectCpuRateControlInformation, &control, sizeof control, nullptr)) {
        return std::nullopt;
    }
    return cap_processors(control, all_processors);
}

}  // namespace platform
