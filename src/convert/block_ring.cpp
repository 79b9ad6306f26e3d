#include "convert/block_ring.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "platform/console_signals.h"
#include "platform/float_control.h"
#include "runtime/faults/exception_frame.h"

namespace convert {

struct BlockRing::Worker {
    BlockRing* ring;
    std::thread thread;
    std::uint64_t parsing = 0;  // the block it works on
    bool busy = false;          // parsing one: a program exception abandons that block
    bool finished = false;      // its loop ended without a program exception
};

BlockRing::BlockRing(std::size_t slots, std::size_t block_bytes, std::size_t max_workers)
    : block_bytes_(block_bytes), max_workers_(max_workers), slots_(slots < 2 ? 2 : slots) {}

BlockRing::~BlockRing() {
    {
        std::lock_guard hold(lock_);
        stop_ = true;
        stop_seen_.store(true, std::memory_order_relaxed);
    }
    work_.notify_all();
    for (const auto& worker : workers_) worker->thread.join();
}

ExportBlock& BlockRing::fill(std::uint64_t number) {
    Slot& slot = slots_[number % slots_.size()];
    if (!slot.block) slot.block = std::make_unique<ExportBlock>(block_bytes_);
    return *slot.block;
}

void BlockRing::parse(ExportBlock& block, const BlockParse& parse) {
    parse_block(block, parse);
    // Blocks of a few lines say little of the export's lines.
    if (block.size < 4096 || block.records_size == 0) return;
    const auto per_kib = static_cast<std::uint32_t>(std::min<std::size_t>(block.records_size * 1024 / block.size, 1u << 20));
    records_per_kib_.store(per_kib, std::memory_order_relaxed);
}

std::size_t BlockRing::bytes_for_write(std::size_t largest_write) const {
    const std::uint32_t per_kib = records_per_kib_.load(std::memory_order_relaxed);
    if (per_kib == 0) return 0;
    // A few lines short of it: a block whose lines are longer than the last one's still fits.
    return largest_write * 1024 / per_kib * 31 / 32;
}

void BlockRing::take_slots() {
    for (std::size_t number = 0; number < slots_.size(); ++number) fill(number);
}

void BlockRing::queue(std::uint64_t number, const BlockParse& parse, bool more_coming) {
    bool wake;
    {
        std::lock_guard hold(lock_);
        Slot& slot = slots_[number % slots_.size()];
        slot.parse = parse;
        slot.state.store(State::Queued, std::memory_order_relaxed);
        // Blocks passed before any was queued are never parsed. No worker moves next_parse_
        // while nothing is queued, and the block is published only behind this.
        if (next_parse_.load() == queued_end_) next_parse_.store(number);
        queued_end_ = number + 1;
        queued_seen_.store(queued_end_, std::memory_order_release);
        // A sleeping worker is woken only when the ones looking for blocks cannot take them
        // all and the busy ones fall behind (a wake costs the reading thread a system call):
        // a busy worker takes the next block as soon as it is done, and the conversion parses
        // a block nobody has taken yet itself.
        const std::uint64_t next = next_parse_.load();
        const std::uint64_t waiting = next < queued_end_ ? queued_end_ - next : 0;
        const std::size_t looking = looking_.load();
        const std::size_t busy = workers_.size() - std::min(workers_.size(), sleeping_ + looking);
        wake = sleeping_ != 0 && waiting > looking && (busy == 0 || waiting > 1);
        if (waiting > sleeping_ + looking && more_coming && !refused_ && workers_.size() < max_workers_) start_worker();
    }
    if (wake) work_.notify_one();
}

void BlockRing::start_worker() {
    auto worker = std::make_unique<Worker>();
    worker->ring = this;
    try {
        // The console events stay with the thread that takes them now.
        const platform::EventSignalsBlocked events_elsewhere;
        worker->thread = std::thread(run_worker, worker.get());
    } catch (const std::exception&) {  // std::system_error, or std::bad_alloc for its state
        refused_ = true;
        return;
    }
    workers_.push_back(std::move(worker));
}

void BlockRing::run_worker(Worker* worker) {
    // The processor's floating-point mode belongs to the thread: the same as the conversion's.
    platform::set_subnormal_flush();
    runtime::run_in_exception_frame([](void* context) {
        Worker& self = *static_cast<Worker*>(context);
        self.ring->work(self);
        self.finished = true;
    }, worker);
    if (worker->finished) return;
    // A program exception abandoned the parse, and its report let the run go on: the
    // conversion ends at that block.
    BlockRing& ring = *worker->ring;
    {
        std::lock_guard hold(ring.lock_);
        if (worker->busy) ring.slots_[worker->parsing % ring.slots_.size()].state = State::Abandoned;
    }
    ring.parsed_.notify_all();
}

bool BlockRing::claim(std::uint64_t& number) {
    std::uint64_t next = next_parse_.load(std::memory_order_acquire);
    while (next < queued_seen_.load(std::memory_order_acquire)) {
        if (next_parse_.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel)) {
            number = next;
            return true;
        }
    }
    return false;
}

bool BlockRing::look_for_block(std::uint64_t& number) {
    looking_.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + kLookForBlocks;
    bool found = false;
    while (!stop_seen_.load(std::memory_order_relaxed) && !(found = claim(number)) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    looking_.fetch_sub(1);
    return found;
}

void BlockRing::parse_claimed(std::uint64_t number) {
    Slot& slot = slots_[number % slots_.size()];
    slot.state.store(State::Parsing, std::memory_order_relaxed);
    parse(*slot.block, slot.parse);
    // Sequentially consistent with waiting_: either the conversion sees the block parsed, or
    // this thread sees it waiting and wakes it.
    slot.state.store(State::Parsed);
    if (waiting_.load()) {
        std::lock_guard hold(lock_);
        parsed_.notify_one();
    }
}

void BlockRing::work(Worker& worker) {
    while (!stop_seen_.load(std::memory_order_relaxed)) {
        // Blocks are taken without the lock. The next one mostly comes within microseconds:
        // looked for a while before the worker sleeps, which would cost the reading thread
        // a system call to wake it.
        std::uint64_t number;
        if (!claim(number) && !look_for_block(number)) {
            std::unique_lock hold(lock_);
            ++sleeping_;
            work_.wait(hold, [&] { return stop_ || next_parse_.load() < queued_end_; });
            --sleeping_;
            continue;
        }
        worker.parsing = number;
        worker.busy = true;
        parse_claimed(number);
        worker.busy = false;
    }
}

bool BlockRing::wait_parsed(std::uint64_t number) {
    Slot& slot = slots_[number % slots_.size()];
    // A block being parsed is mostly done within microseconds: looked at a while before the
    // conversion sleeps, which would cost it and the worker a system call each.
    for (int look = 0; look < kLooksBeforeSleep && slot.state.load(std::memory_order_acquire) == State::Parsing; ++look) {
        std::this_thread::yield();
    }
    const State state = slot.state.load(std::memory_order_acquire);
    if (state == State::Parsed) return true;
    // A block nobody has taken yet is parsed here.
    if (std::uint64_t expected = number; state == State::Queued && next_parse_.compare_exchange_strong(expected, number + 1)) {
        parse_claimed(number);
        return true;
    }
    std::unique_lock hold(lock_);
    waiting_.store(true);
    parsed_.wait(hold, [&] {
        const State now = slot.state.load();
        return now != State::Queued && now != State::Parsing;
    });
    waiting_.store(false);
    return slot.state.load() == State::Parsed;
}

}  // namespace convert
