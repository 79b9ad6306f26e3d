/*
 * Passes chunks between two threads by a count kept under the lock, while the chunks themselves
 * are written and read outside it. Raising the count publishes a chunk; lowering it gives the slot
 * back. A reference must therefore not be used after hand_over() or release().
 */
#include "convert/line_queue.h"

namespace convert {

LineQueue::LineQueue() : chunks_(std::make_unique<std::array<Chunk, kChunks>>()) {}

Chunk& LineQueue::free_chunk() {
    {
        std::unique_lock hold(lock_);
        if (filled_ == kChunks) {
            filling_waits_ = true;
            changed_.wait(hold, [this] { return filled_ <= kChunks / 2; });
            filling_waits_ = false;
        }
    }
    Chunk& chunk = (*chunks_)[fill_at_];
    chunk.count = 0;
    chunk.end = ChunkEnd::More;
    return chunk;
}

void LineQueue::hand_over() {
    fill_at_ = (fill_at_ + 1) % kChunks;
    bool wake;
    {
        std::lock_guard hold(lock_);
        ++filled_;
        wake = draining_waits_;
    }
    if (wake) changed_.notify_one();
}

const Chunk& LineQueue::filled_chunk() {
    std::unique_lock hold(lock_);
    if (filled_ == 0) {
        draining_waits_ = true;
        changed_.wait(hold, [this] { return filled_ > 0; });
        draining_waits_ = false;
    }
    return (*chunks_)[drain_at_];
}

void LineQueue::release() {
    drain_at_ = (drain_at_ + 1) % kChunks;
    bool wake;
    {
        std::lock_guard hold(lock_);
        --filled_;
        // With 8 chunks, a waiting filling side is first notified when the count falls to 4,
        // matching its wait condition.
        wake = filling_waits_ && filled_ <= kChunks / 2;
    }
    if (wake) changed_.notify_one();
}

}  // namespace convert
