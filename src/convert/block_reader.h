// The reading of the export's blocks for the buffered conversion: in order, each block
// behind the last line end of the one before, into the ring's slots the conversion has passed.
// On a thread of its own, ahead of the conversion, when one is started; else on the
// conversion's thread as it needs them. Once the parsing begins every block read is queued
// in the ring to be parsed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "convert/block_ring.h"
#include "convert/export_blocks.h"
#include "runtime/units/units.h"

namespace convert {

// How the bytes behind the last block end.
enum class StreamEnd : std::uint8_t {
    None,       // not known yet: more blocks may follow
    EndOfFile,  // the last block holds the rest of the file
    ReadError,  // the block's carried bytes, then the refused read
    LongLine,   // a line longer than a block: the carried bytes, then the file itself
};

class BlockReader {
public:
    // The fewest bytes of the export a block is read for.
    static constexpr std::size_t kFewestBytes = 16 * 1024;

    // `largest_write`: the largest single write to MESH; a block is read to render about as
    // many bytes of records, so that its records go out in one write.
    BlockReader(runtime::Unit& in, BlockRing& ring, char terminator, std::size_t largest_write);
    // Stops the thread once it is done with the block it reads, and waits for it.
    ~BlockReader();
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // Block `number` read, waiting for the thread when it reads it; false when there is no
    // such block (the file's bytes ended before it: end() says how). Throws AbandonedBlock
    // when a program exception abandoned the thread's reading.
    bool await(std::uint64_t number);
    // The conversion has passed every block before `number`: their slots may be read into.
    void release(std::uint64_t number);
    // Without the thread: reads ahead while the ring has room, so that the workers have
    // blocks to parse (with no worker, only the block being converted). A no-op with it.
    void fill_ahead();

    // From now on every block read is parsed by `parse`, and so are the ones read from
    // block `first` on.
    void start_parsing(const BlockParse& parse, std::uint64_t first);
    // The parse of the blocks queued from now on.
    void set_parse(const BlockParse& parse);
    // Reads ahead on a thread of its own from now on; when the system refuses it, the
    // conversion's thread goes on reading as it needs.
    void start_thread();

    std::uint64_t blocks_read() const { return read_.load(std::memory_order_acquire); }
    std::uint64_t blocks_queued() const { return queued_.load(std::memory_order_acquire); }
    // Known once the last block is read (blocks_read() then counts it).
    StreamEnd end() const { return end_.load(std::memory_order_acquire); }
    platform::ErrorCode end_error() const { return end_error_; }

private:
    void read_block();
    record_io::ReadResult read_file(std::span<char> into);
    void run();
    static void run_thread(BlockReader* reader);

    runtime::Unit& in_;
    BlockRing& ring_;
    const char terminator_;
    const std::size_t largest_write_;
    const std::size_t ahead_;  // the blocks read ahead of the one being converted, counting it
    const std::size_t batch_;  // once the ring is full, the blocks passed before the thread reads on

    std::atomic<std::uint64_t> read_{0};
    std::atomic<std::uint64_t> queued_{0};
    std::atomic<StreamEnd> end_{StreamEnd::None};
    platform::ErrorCode end_error_ = 0;  // with ReadError; written before end_

    std::mutex lock_;
    std::condition_variable room_;    // the thread waits for slots passed
    std::condition_variable filled_;  // the conversion waits for a block read
    std::atomic<std::uint64_t> released_{0};  // the blocks the conversion has passed
    BlockParse parse_;                // guarded by lock_
    bool parsing_ = false;            // guarded by lock_
    std::atomic<bool> thread_waits_{false};  // set under lock_
    bool conversion_waits_ = false;   // guarded by lock_
    bool stop_ = false;               // guarded by lock_
    bool abandoned_ = false;          // guarded by lock_
    bool finished_ = false;           // the thread's loop ended without a program exception
    // The thread's own handle of unit 1's file: it reads without the unit's lock, which the
    // conversion holds while it waits in a read through the unit for the block the thread
    // reads. An end of the run that closes the unit leaves this handle to the thread.
    platform::File own_;
    std::thread thread_;
};

}  // namespace convert
