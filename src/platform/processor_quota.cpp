#include <charconv>
#include <cstdint>

#include "platform/processors.h"

namespace platform {
namespace {

// The processors that `used` time in every `interval` of one processor's time keeps busy,
// rounded up (a quota of half a processor still runs one thread), and no more than the
// largest count a system has.
unsigned share_processors(std::uint64_t used, std::uint64_t interval) {
    const std::uint64_t processors = used / interval + (used % interval != 0 ? 1 : 0);
    if (processors == 0) return 1u;
    return processors > 1u << 20 ? 1u << 20 : static_cast<unsigned>(processors);
}

}  // namespace

std::optional<unsigned> quota_processors(std::string_view text) {
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view quota_text = text.substr(0, blank);
    std::string_view period_text = text.substr(blank + 1);
    while (!period_text.empty() && (period_text.back() == '\n' || period_text.back() == ' ')) period_text.remove_suffix(1);
    std::uint64_t quota = 0;
    std::uint64_t period = 0;
    const auto q = std::from_chars(quota_text.data(), quota_text.data() + quota_text.size(), quota);
    const auto p = std::from_chars(period_text.data(), period_text.data() + period_text.size(), period);
    if (q.ec != std::errc() || q.ptr != quota_text.data() + quota_text.size()) return std::nullopt;
    if (p.ec != std::errc() || p.ptr != period_text.data() + period_text.size() || period == 0) return std::nullopt;
    return share_processors(quota, period);
}

std::optional<unsigned> rate_processors(std::uint32_t rate, unsigned all_processors) {
    if (rate == 0 || rate > kWholeRate || all_processors == 0) return std::nullopt;
    return share_processors(std::uint64_t{rate} * all_processors, kWholeRate);
}

bool single_processor() { return usable_processors() == 1; }

}  // namespace platform
