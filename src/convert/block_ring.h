// The blocks of the export in flight: a ring of block slots, filled in order by the
// conversion's thread and parsed by worker threads started as the blocks come (never more
// than asked for, none while one block is all there is). A block nobody has taken yet is
// parsed by the conversion itself when it needs it, so the ring works without any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "convert/export_blocks.h"

namespace convert {

// Thrown where the conversion meets a block whose parse or reading a program exception
// abandoned: the conversion ends there.
struct AbandonedBlock {};

class BlockRing {
public:
    // The looks at a block being parsed before the conversion sleeps until it is done.
    static constexpr int kLooksBeforeSleep = 64;
    // How long an idle worker looks for the next block before it sleeps.
    static constexpr std::chrono::microseconds kLookForBlocks{200};

    // `slots` blocks of `block_bytes` each (taken as they are first needed), at most
    // `max_workers` worker threads.
    BlockRing(std::size_t slots, std::size_t block_bytes, std::size_t max_workers);
    // Stops the workers once they are done with their block, and waits for them.
    ~BlockRing();
    BlockRing(const BlockRing&) = delete;
    BlockRing& operator=(const BlockRing&) = delete;

    std::size_t slots() const { return slots_.size(); }

    // The slot of block `number` (0-based, in file order); taken when it is first needed
    // (std::bad_alloc). The slot must be free: blocks `number - slots()` and earlier released.
    ExportBlock& fill(std::uint64_t number);
    ExportBlock& block(std::uint64_t number) { return *slots_[number % slots_.size()].block; }
    // Takes every slot's memory now (std::bad_alloc).
    void take_slots();

    // Hands the filled block `number` (the next in order, or any later one when none waits)
    // to be parsed by `parse`. With
    // `more_coming`, a worker is started when the blocks waiting outnumber the idle workers
    // and fewer than the most run.
    void queue(std::uint64_t number, const BlockParse& parse, bool more_coming);

    // Waits until block `number` is parsed (parsing it here when no worker has taken it yet).
    // False when a program exception abandoned its parse.
    bool wait_parsed(std::uint64_t number);

    // The export bytes whose records, as the blocks parsed last render them, fill one write of
    // `largest_write` bytes; 0 before any block of lines is parsed.
    std::size_t bytes_for_write(std::size_t largest_write) const;

    // How many worker threads run, and whether the system refused one.
    std::size_t workers() const { return workers_.size(); }
    bool refused() const { return refused_; }

    struct Worker;

private:
    enum class State : std::uint8_t { Free, Queued, Parsing, Parsed, Abandoned };
    struct Slot {
        std::unique_ptr<ExportBlock> block;
        BlockParse parse;
        // Set by the thread that fills, parses or abandons the block; looked at without the lock.
        std::atomic<State> state{State::Free};
    };

    void start_worker();
    static void run_worker(Worker* worker);
    void work(Worker& worker);
    // Takes the next queued block to parse, without the lock; false when none is queued.
    bool claim(std::uint64_t& number);
    // claim, tried for kLookForBlocks.
    bool look_for_block(std::uint64_t& number);
    // Parses block `number`, taken by claim, and wakes the conversion waiting for it.
    void parse_claimed(std::uint64_t number);

    std::size_t block_bytes_;
    std::size_t max_workers_;
    std::vector<Slot> slots_;
    std::mutex lock_;
    std::condition_variable work_;   // workers sleep until a block comes
    std::condition_variable parsed_; // the conversion waits for one
    std::uint64_t queued_end_ = 0;   // blocks before this one are queued; guarded by lock_
    // queued_end_ as last stored, for the workers that take blocks without the lock.
    std::atomic<std::uint64_t> queued_seen_{0};
    std::atomic<std::uint64_t> next_parse_{0};  // the next block to take
    std::size_t sleeping_ = 0;       // workers asleep on work_; guarded by lock_
    std::atomic<std::size_t> looking_{0};  // workers looking for a block before they sleep
    std::atomic<bool> waiting_{false};     // the conversion waits on parsed_ (changed under lock_)
    bool stop_ = false;              // guarded by lock_
    std::atomic<bool> stop_seen_{false};   // stop_ as last stored
    bool refused_ = false;           // the system refused a thread: no more are tried
    std::vector<std::unique_ptr<Worker>> workers_;
    // The bytes of records per 1024 bytes of export in the block parsed last.
    std::atomic<std::uint32_t> records_per_kib_{0};
    // Parses the block (without the lock) and notes the bytes of records it rendered.
    void parse(ExportBlock& block, const BlockParse& parse);
};

}  // namespace convert
