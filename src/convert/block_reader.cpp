#include "convert/block_reader.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>

#include "platform/console_signals.h"
#include "platform/float_control.h"
#include "runtime/faults/exception_frame.h"

namespace convert {

BlockReader::BlockReader(runtime::Unit& in, BlockRing& ring, char terminator, std::size_t largest_write)
    : in_(in),
      ring_(ring),
      terminator_(terminator),
      largest_write_(largest_write),
      ahead_(ring.slots()),
      batch_(std::max<std::size_t>(1, ahead_ / 4)) {}

BlockReader::~BlockReader() {
    {
        std::lock_guard hold(lock_);
        stop_ = true;
    }
    room_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (own_.valid()) platform::close_file(own_);
}

record_io::ReadResult BlockReader::read_file(std::span<char> into) {
    if (own_.valid()) {
        const platform::IoResult got = platform::read_file(own_, into);
        return {got.bytes, got.error};
    }
    // Unit 1's file is read under its lock, which an end of the run takes before closing
    // it. Unit 1 is never held while MESH's lock is taken.
    const record_io::HeldUnit held(in_.io);
    return in_.channel.read(into);
}

void BlockReader::read_block() {
    const std::uint64_t number = read_.load(std::memory_order_relaxed);
    ExportBlock& block = ring_.fill(number);
    std::size_t size = 0;
    block.first_line = 0;
    if (number != 0) {
        const ExportBlock& before = ring_.block(number - 1);
        std::memcpy(block.bytes.get(), before.bytes.get() + before.size, before.carried);
        size = before.carried;
        block.first_line = before.first_line + before.line_count;
    }
    StreamEnd end = StreamEnd::None;
    platform::ErrorCode error = 0;
    // As much of the export as renders one write of records, once the blocks parsed tell how
    // much that is; the whole block when the carried line takes half of that, and never less
    // than kFewestBytes (writes of a small FORT_BLOCKSIZE would make blocks of a few lines).
    const std::size_t fitting = ring_.bytes_for_write(largest_write_);
    std::size_t wanted = fitting == 0 ? block.capacity() : std::max(fitting, kFewestBytes);
    if (wanted > block.capacity() || size >= wanted / 2) wanted = block.capacity();
    const std::size_t limit = in_.io.max_read_request != 0 ? in_.io.max_read_request : record_io::kLargestTransfer;
    while (size < wanted) {
        const std::size_t want = std::min(wanted - size, limit);
        const record_io::ReadResult got = read_file({block.bytes.get() + size, want});
        if (got.error != 0) {
            end = StreamEnd::ReadError;
            error = got.error;
            break;
        }
        if (got.bytes == 0) {
            end = StreamEnd::EndOfFile;
            break;
        }
        size += std::min(got.bytes, want);
        if (got.bytes < want) break;
    }
    // The block ends behind its last line end; at the end of the file, with the file.
    const std::string_view bytes(block.bytes.get(), size);
    std::size_t whole;
    if (end == StreamEnd::EndOfFile) {
        whole = size;
    } else {
        const std::size_t last = bytes.rfind(terminator_);
        whole = last == std::string_view::npos ? 0 : last + 1;
        if (whole == 0 && size == block.capacity()) end = StreamEnd::LongLine;
    }
    block.last_unterminated = whole != 0 && bytes[whole - 1] != terminator_;
    // A block of more lines than it holds ends behind the last of them; the rest is carried.
    if (const std::size_t found = find_lines(block, terminator_, whole); found != whole) {
        whole = found;
        block.last_unterminated = false;
        if (end == StreamEnd::EndOfFile) end = StreamEnd::None;  // the carried lines follow in the next block
    }
    block.size = whole;
    block.carried = size - whole;

    // Queued before it is published, so that the conversion never finds a block read and
    // not parsed; outside the lock, which the conversion takes at every block it passes.
    std::optional<BlockParse> parse;
    {
        std::lock_guard hold(lock_);
        if (parsing_) parse = parse_;
    }
    if (parse) {
        ring_.queue(number, *parse, end == StreamEnd::None);
        queued_.store(number + 1, std::memory_order_release);
    }
    std::lock_guard hold(lock_);
    end_error_ = error;
    if (end != StreamEnd::None) end_.store(end, std::memory_order_release);
    read_.store(number + 1, std::memory_order_release);
    if (conversion_waits_) filled_.notify_one();
}

bool BlockReader::await(std::uint64_t number) {
    if (!thread_.joinable()) {
        while (blocks_read() <= number && end() == StreamEnd::None) read_block();
        return blocks_read() > number;
    }
    // Mostly read long before: no lock taken, which the thread takes at every block.
    if (blocks_read() > number) return true;
    std::unique_lock hold(lock_);
    while (blocks_read() <= number && end() == StreamEnd::None && !abandoned_) {
        conversion_waits_ = true;
        filled_.wait(hold);
        conversion_waits_ = false;
    }
    if (blocks_read() > number) return true;
    if (abandoned_) throw AbandonedBlock{};
    return false;
}

// The thread, once the ring is full, waits until batch_ blocks are passed: the conversion
// then wakes it once for that many blocks, not once for each. The lock is taken only when the
// thread waits: its flag is set before it looks at the blocks released, and the release is
// stored before the flag is looked at, so one of the two sees the other's (both sequentially
// consistent).
void BlockReader::release(std::uint64_t number) {
    released_.store(number);
    if (!thread_waits_.load()) return;
    std::lock_guard hold(lock_);
    if (blocks_read() + batch_ <= number + ahead_) room_.notify_one();
}

void BlockReader::fill_ahead() {
    if (thread_.joinable()) return;
    const std::size_t ahead = ring_.refused() && ring_.workers() == 0 ? 1 : ring_.slots();
    while (end() == StreamEnd::None && blocks_read() < released_.load() + ahead) read_block();
}

void BlockReader::start_parsing(const BlockParse& parse, std::uint64_t first) {
    std::lock_guard hold(lock_);
    parse_ = parse;
    parsing_ = true;
    const std::uint64_t read = blocks_read();
    for (std::uint64_t number = first; number < read; ++number) {
        ring_.queue(number, parse_, number + 1 < read || end() == StreamEnd::None);
    }
    queued_.store(std::max(first, read), std::memory_order_release);
}

void BlockReader::set_parse(const BlockParse& parse) {
    std::lock_guard hold(lock_);
    parse_ = parse;
}

void BlockReader::start_thread() {
    if (end() != StreamEnd::None) return;
    // Every slot is taken here, where a refusal is the conversion's to report.
    ring_.take_slots();
    {
        const record_io::HeldUnit held(in_.io);
        if (in_.connected) own_ = platform::duplicate_file(in_.file);
    }
    if (!own_.valid()) return;
    try {
        // The console events stay with the thread that takes them now.
        const platform::EventSignalsBlocked events_elsewhere;
        thread_ = std::thread(run_thread, this);
    } catch (const std::exception&) {  // std::system_error: the conversion's thread reads
        platform::close_file(own_);
        own_ = {};
    }
}

void BlockReader::run_thread(BlockReader* reader) {
    platform::set_subnormal_flush();
    runtime::run_in_exception_frame([](void* context) {
        BlockReader& self = *static_cast<BlockReader*>(context);
        self.run();
        self.finished_ = true;
    }, reader);
    if (reader->finished_) return;
    // A program exception abandoned the reading, and its report let the run go on: the
    // conversion ends at the first block not read.
    {
        std::lock_guard hold(reader->lock_);
        reader->abandoned_ = true;
    }
    reader->filled_.notify_all();
}

void BlockReader::run() {
    std::unique_lock hold(lock_);
    while (!stop_ && end() == StreamEnd::None) {
        if (blocks_read() >= released_.load() + ahead_) {
            thread_waits_.store(true);
            room_.wait(hold, [&] { return stop_ || blocks_read() + batch_ <= released_.load() + ahead_; });
            thread_waits_.store(false);
            continue;
        }
        hold.unlock();
        read_block();
        hold.lock();
    }
    // Done: it waits to be stopped, as the workers do. A failure reported behind the last
    // block ends the process without stopping them.
    room_.wait(hold, [&] { return stop_; });
}

}  // namespace convert
