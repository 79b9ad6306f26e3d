#include "convert/line_queue.h"

namespace convert {

LineQueue::LineQueue() : chunks_(std::make_unique<std::array<Chunk, kChunks>>()) {}

Chunk& LineQueue::free_chunk() {
    {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [this] { return filled_ < kChunks; });
    }
    Chunk& chunk = (*chunks_)[fill_at_];
    chunk.count = 0;
    chunk.end = ChunkEnd::More;
    return chunk;
}

void LineQueue::hand_over() {
    fill_at_ = (fill_at_ + 1) % kChunks;
    {
        std::lock_guard hold(lock_);
        ++filled_;
    }
    changed_.notify_one();
}

const Chunk& LineQueue::filled_chunk() {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [this] { return filled_ > 0; });
    return (*chunks_)[drain_at_];
}

void LineQueue::release() {
    drain_at_ = (drain_at_ + 1) % kChunks;
    {
        std::lock_guard hold(lock_);
        --filled_;
    }
    changed_.notify_one();
}

}  // namespace convert
