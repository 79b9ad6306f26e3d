// The processors the process may run on.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// How many processors the calling thread may run on: those of its affinity mask (as set by
// taskset or start /affinity), and no more than a CPU quota of its control group allows
// (Linux cgroup v2 cpu.max; the CPU rate hard cap of a Windows job object), rounded up. At
// least 1; 1 when the system does not tell.
unsigned usable_processors();

// True when the calling thread may use one processor only (usable_processors() is 1).
bool single_processor();

// The processors a cgroup v2 `cpu.max` text ("max 100000", or a quota and a period in
// microseconds: "150000 100000") allows, rounded up; nothing for "max" or a text that is
// not such a line.
std::optional<unsigned> quota_processors(std::string_view cpu_max);

// A CPU rate given in 1/100 percent of the time of all processors, as a Windows job object's
// hard cap is: 10000 is every processor.
inline constexpr std::uint32_t kWholeRate = 10000;

// The processors a CPU rate (1 to kWholeRate) of `all_processors` allows, rounded up as a
// quota is; nothing for a rate outside that range or no processors.
std::optional<unsigned> rate_processors(std::uint32_t rate, unsigned all_processors);

}  // namespace platform
