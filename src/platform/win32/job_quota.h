// The CPU quota of a Windows job object: its CPU rate control, when that is a hard cap.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <optional>

namespace platform {

// The processors a job's CPU rate control allows of `all_processors`: a hard cap (the rate
// in 1/100 percent of all processors' time) rounded up; nothing when rate control is off or
// by weight, which shares the processors among jobs but caps none.
std::optional<unsigned> cap_processors(const JOBOBJECT_CPU_RATE_CONTROL_INFORMATION& control, unsigned all_processors);

// The processors the CPU rate control of `job` (nullptr: the job the process is in) allows of
// `all_processors`; nothing when the process is in no job, or the system does not tell.
std::optional<unsigned> job_quota(HANDLE job, unsigned all_processors);

}  // namespace platform
