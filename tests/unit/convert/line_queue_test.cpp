// The hand-over of chunks between the reading thread and the conversion: every chunk arrives
// once, in order and with its contents, whichever side is the faster one, and neither side
// waits for ever when the other keeps going.
#include "convert/line_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

using convert::Chunk;
using convert::ChunkEnd;
using convert::LineQueue;

constexpr int kChunksSent = 300;

// Pauses one side now and then, so that the other finds the ring full or empty.
void pause_if(bool slow, int i) {
    if (slow && i % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

struct Pace {
    bool slow_filling;
    bool slow_draining;
};

class LineQueueHandOver : public testing::TestWithParam<Pace> {};

TEST_P(LineQueueHandOver, ChunksArriveOnceInOrder) {
    const Pace pace = GetParam();
    LineQueue queue;
    std::thread filler([&] {
        for (int i = 0; i < kChunksSent; ++i) {
            Chunk& chunk = queue.free_chunk();
            EXPECT_EQ(chunk.count, 0u);
            EXPECT_EQ(chunk.end, ChunkEnd::More);
            chunk.count = static_cast<std::size_t>(i) % Chunk::kLines + 1;
            chunk.lines[0].integers[0] = i;
            chunk.lines[chunk.count - 1].reals[4] = i + 0.5;
            if (i + 1 == kChunksSent) chunk.end = ChunkEnd::End;
            queue.hand_over();
            pause_if(pace.slow_filling, i);
        }
    });
    auto drained = std::async(std::launch::async, [&] {
        int received = 0;
        for (;;) {
            const Chunk& chunk = queue.filled_chunk();
            EXPECT_EQ(chunk.lines[0].integers[0], received);
            EXPECT_EQ(chunk.count, static_cast<std::size_t>(received) % Chunk::kLines + 1);
            EXPECT_EQ(chunk.lines[chunk.count - 1].reals[4], received + 0.5);
            const bool last = chunk.end == ChunkEnd::End;
            queue.release();
            pause_if(pace.slow_draining, received);
            ++received;
            if (last) return received;
        }
    });
    if (drained.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the hand-over hangs";
        std::fflush(stdout);
        std::abort();  // the waiting threads can be neither joined nor left behind
    }
    EXPECT_EQ(drained.get(), kChunksSent);
    filler.join();
}

INSTANTIATE_TEST_SUITE_P(Paces, LineQueueHandOver,
                         testing::Values(Pace{false, false}, Pace{true, false}, Pace{false, true}),
                         [](const testing::TestParamInfo<Pace>& info) {
                             return std::string(info.param.slow_filling    ? "SlowFilling"
                                                : info.param.slow_draining ? "SlowDraining"
                                                                           : "BothFast");
                         });

}  // namespace
