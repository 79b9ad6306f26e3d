#include <gtest/gtest.h>

#include <cstdint>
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

// A Windows job's CPU rate: 1/100 percent of all processors' time, so 10000 of 8 processors is
// 8; the processors rounded up as a quota's are; a rate the system never gives allows nothing.
TEST(ProcessorQuota, CpuRateOfAllProcessorsGivesTheProcessorsRoundedUp) {
    const struct {
        std::uint32_t rate;
        unsigned all;
        std::optional<unsigned> processors;
    } cases[] = {
        {10000, 8, 8u},
        {5000, 8, 4u},
        {5001, 8, 5u},
        {1250, 8, 1u},
        {1251, 8, 2u},
        {1, 64, 1u},      // a sliver of the machine is still one thread
        {100, 1, 1u},
        {9999, 1, 1u},
        {2500, 4096, 1024u},
        {10000, 4294967295u, 1u << 20},
        {0, 8, std::nullopt},
        {10001, 8, std::nullopt},
        {5000, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::rate_processors(c.rate, c.all), c.processors) << c.rate << " of " << c.all;
    }
}

}  // namespace
