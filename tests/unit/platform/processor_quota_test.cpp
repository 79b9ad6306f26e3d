#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "platform/processors.h"

namespace {

// A cgroup's cpu.max: "max" or quota and period in microseconds; the processors it allows are
// rounded up, and a text of any other shape allows nothing in particular.
TEST(ProcessorQuota, CpuMaxTextGivesTheProcessorsRoundedUp) {
    const struct {
        std::string_view text;
        std::optional<unsigned> processors;
    } cases[] = {
        {"max 100000\n", std::nullopt},
        {"100000 100000\n", 1u},
        {"150000 100000\n", 2u},
        {"400000 100000", 4u},
        {"50000 100000\n", 1u},   // half a processor is still one thread
        {"1 100000\n", 1u},
        {"1600000 100000\n", 16u},
        {"", std::nullopt},
        {"100000\n", std::nullopt},
        {"100000 0\n", std::nullopt},
        {"abc 100000\n", std::nullopt},
        {"100000 10x\n", std::nullopt},
        {"-5 100000\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::quota_processors(c.text), c.processors) << c.text;
}

}  // namespace
