#include "convert/read_ahead.h"

#include <cstdint>
#include <mutex>
#include <span>
#include <new>
#include <system_error>

#include "platform/float_control.h"
#include "record_io/free_form_reader.h"
#include "runtime/faults/exception_frame.h"
#include "runtime/report/report.h"

namespace convert {
namespace {

using record_io::ErrorCode;
using record_io::InputItem;

constexpr int kNoMemory = 41;

// A read failure on the reading thread, thrown from the unit's channel to the thread's own
// end of the reading, where it is queued for the conversion to report.
struct DeferredFailure {
    int number;
    ErrorCode code;
};

// The counts (the element count and the connection count) and the first header line.
void read_counts(record_io::UnitIo& unit, std::int32_t (&counts)[2]) {
    const InputItem count_items[] = {InputItem::of(counts[0]), InputItem::of(counts[1])};
    record_io::read_values(unit, count_items);
    record_io::Text80 header;
    record_io::read_text(unit, header);
}

void skip_header(record_io::UnitIo& unit) {
    record_io::Text80 header;
    record_io::read_text(unit, header);
}

}  // namespace

void BlockLines::begin(std::size_t integers, std::size_t reals) {
    line = LineValues{};
    item_count = 0;
    for (std::size_t i = 0; i < integers; ++i) items[item_count++] = InputItem::of(line.integers[i]);
    for (std::size_t i = 0; i < reals; ++i) items[item_count++] = InputItem::of(line.reals[i]);
}

template <typename Unit>
void BlockLines::read(Unit& unit) {
    record_io::read_values(unit, std::span<const InputItem>(items, item_count));
}

// While the reading thread runs it is unit 1's channel: bytes come from the unit's own
// channel, and a failure is thrown back to the reading instead of being reported there.
struct ReadAhead::Reader final : record_io::Channel {
    Reader(runtime::Unit& input_unit, LineQueue& lines) : input(input_unit), queue(lines) {}

    record_io::ReadResult read(std::span<char> into) override {
        // A read may wait for the file (a pipe that is written slowly): the lines read so far
        // go to the conversion first, so it can write their records meanwhile.
        publish();
        return input.channel.read(into);
    }
    ErrorCode write(std::span<const char> bytes) override { return input.channel.write(bytes); }
    ErrorCode flush() override { return input.channel.flush(); }
    ErrorCode set_end() override { return input.channel.set_end(); }
    [[noreturn]] void fail(int number, ErrorCode code) override { throw DeferredFailure{number, code}; }

    // The reading, inside the thread's exception frame. Unit 1 is held throughout, so that
    // an end of the run on another thread passes it over instead of closing it under the
    // reading; it is free again once the reading has stopped.
    void run() {
        try {
            record_io::HeldUnit held(input.io);
            read_export(held);
        } catch (const DeferredFailure& failure) {
            Chunk& chunk = current();
            chunk.failure_number = failure.number;
            chunk.failure_code = failure.code;
            step(ChunkEnd::ReadFailure);
        }
        finished = true;
    }

    void read_export(record_io::HeldUnit& held) {
        std::int32_t counts[2] = {0, 0};
        read_counts(held.io, counts);
        step(ChunkEnd::Counts);

        read_lines(held, counts[0], 2, 5);
        skip_header(input.io);
        step(ChunkEnd::Header);

        read_lines(held, counts[1], 3, 4);
        step(ChunkEnd::End);
    }

    // `count` lines of `integers` integers followed by `reals` reals, under the lock held
    // throughout the reading.
    void read_lines(record_io::HeldUnit& held, std::int32_t count, std::size_t integers, std::size_t reals) {
        BlockLines block;
        block.begin(integers, reals);
        for (std::int32_t i = 0; i < count; ++i) {
            block.read(held);
            Chunk& chunk = current();
            chunk.lines[chunk.count++] = block.line;
            if (chunk.count == Chunk::kLines) hand_over();
        }
    }

    Chunk& current() {
        if (filling == nullptr) filling = &queue.free_chunk();
        return *filling;
    }

    void hand_over() {
        queue.hand_over();
        filling = nullptr;
    }

    void step(ChunkEnd end) {
        current().end = end;
        hand_over();
    }

    void publish() {
        if (filling != nullptr && filling->count != 0) hand_over();
    }

    runtime::Unit& input;
    LineQueue& queue;
    Chunk* filling = nullptr;  // the chunk being filled; nullptr: take a free one
    bool finished = false;     // false when a program exception abandoned run()
};

namespace {

// The exception frame runs a plain function; each thread passes its own reader.
thread_local ReadAhead::Reader* t_reader = nullptr;

void read_in_frame() { t_reader->run(); }

void reading_thread(ReadAhead::Reader* reader) {
    // The processor's floating-point mode belongs to the thread: the same as the conversion's.
    platform::set_subnormal_flush();
    t_reader = reader;
    runtime::run_in_exception_frame(&read_in_frame);
    // After a program exception whose report lets the run go on, the conversion ends behind
    // the lines read before it, as it would have on its own thread.
    if (!reader->finished) reader->step(ChunkEnd::Abandoned);
}

}  // namespace

ReadAhead::ReadAhead(runtime::Unit& input, Mode mode)
    : input_(input), mode_(mode), reader_(std::make_unique<Reader>(input, queue_)) {
    if (mode_ == Mode::OnThisThread) return;
    {
        std::lock_guard hold(input_.io.lock);
        input_.io.channel = reader_.get();
    }
    try {
        thread_ = std::thread(reading_thread, reader_.get());
    } catch (const std::exception&) {  // std::system_error, or std::bad_alloc for its state
        finish_reading();
        runtime::fail_run(kNoMemory);
    }
}

ReadAhead::~ReadAhead() {
    if (thread_.joinable()) thread_.join();
}

const Chunk& ReadAhead::current() {
    if (chunk_ == nullptr) {
        chunk_ = &queue_.filled_chunk();
        next_ = 0;
    }
    return *chunk_;
}

void ReadAhead::release_current() {
    queue_.release();
    chunk_ = nullptr;
}

std::span<const LineValues> ReadAhead::next_lines() {
    if (mode_ == Mode::OnThisThread) {
        if (lines_left_ <= 0) return {};
        block_.read(input_.io);
        --lines_left_;
        return {&block_.line, 1};
    }
    const Chunk* chunk = &current();
    while (next_ == chunk->count && chunk->end == ChunkEnd::More) {
        release_current();
        chunk = &current();
    }
    const std::span<const LineValues> lines(chunk->lines.data() + next_, chunk->count - next_);
    next_ = chunk->count;
    return lines;
}

// The steps read where they are taken: a failure is reported by the unit's own channel.
bool ReadAhead::step_on_this_thread() {
    switch (steps_taken_++) {
        case 0: {
            std::int32_t counts[2] = {0, 0};
            read_counts(input_.io, counts);
            block_.begin(2, 5);
            lines_left_ = counts[0];
            connections_ = counts[1];
            break;
        }
        case 1:
            skip_header(input_.io);
            block_.begin(3, 4);
            lines_left_ = connections_;
            break;
        default:
            break;
    }
    return true;
}

bool ReadAhead::next_step() {
    if (mode_ == Mode::OnThisThread) return step_on_this_thread();
    const Chunk& chunk = current();
    switch (chunk.end) {
        case ChunkEnd::ReadFailure:
            report_read_failure(chunk);
        case ChunkEnd::Abandoned:
            // The abandoned reading may still hold the unit: the run's end passes it over.
            finish_reading();
            return false;
        case ChunkEnd::End:
            release_current();
            finish_reading();
            return true;
        case ChunkEnd::Counts:
        case ChunkEnd::Header:
        case ChunkEnd::More:  // not met here: next_lines() moves past such chunks
            break;
    }
    release_current();
    return true;
}

// Joins the reading thread, which has let go of the unit, and gives the unit its own channel
// back. A unit closed meanwhile by an end of the run keeps no channel, and one that another
// thread holds is left as it is: the run is ending there.
void ReadAhead::finish_reading() {
    if (thread_.joinable()) thread_.join();
    std::unique_lock hold(input_.io.lock, std::try_to_lock);
    if (hold.owns_lock() && input_.io.channel == reader_.get()) input_.io.channel = &input_.channel;
}

void ReadAhead::report_read_failure(const Chunk& chunk) {
    const int number = chunk.failure_number;
    const ErrorCode code = chunk.failure_code;
    finish_reading();
    input_.channel.fail(number, code);
}

}  // namespace convert
