#include "convert/read_ahead.h"

#include <cstdint>
#include <span>

#include "convert/mesh_records.h"
#include "record_io/read/free_form_reader.h"

namespace convert {
namespace {

using record_io::ErrorCode;
using record_io::InputItem;

record_io::UnitIo& io_of(record_io::UnitIo& unit) { return unit; }
record_io::UnitIo& io_of(record_io::HeldUnit& held) { return held.io; }

}  // namespace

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

void BlockLines::begin(LineShape shape) {
    line = LineValues{};
    item_count = 0;
    for (std::size_t i = 0; i < shape.integers; ++i) items[item_count++] = InputItem::of(line.integers[i]);
    for (std::size_t i = 0; i < shape.reals; ++i) items[item_count++] = InputItem::of(line.reals[i]);
}

template <typename Unit>
void BlockLines::read(Unit& unit) {
    // Every read begins on a record of its own: the one behind those cut so far.
    line.line = io_of(unit).input.records_cut() + 1;
    record_io::read_values(unit, std::span<const InputItem>(items, item_count));
}

// The reading thread's side: the export's lines into the queue's chunks.
struct ReadAhead::Reader final : runtime::UnitReading {
    Reader(LineQueue& lines, const layouts::MeshPlans* render_plans, NameRange name_range)
        : queue(lines), plans(render_plans), range(name_range) {}

    // A read may wait for the file (a pipe that is written slowly): the lines read so far go
    // to the conversion first, so it can write their records meanwhile.
    void before_read() override { publish(); }

    void read(record_io::HeldUnit& held) override {
        std::int32_t counts[2] = {0, 0};
        read_counts(held.io, counts);
        step(ChunkEnd::Counts);

        read_lines(held, counts[0], ElementLine::kShape, render_element_ahead,
                   plans != nullptr ? &plans->element : nullptr);
        skip_header(held.io);
        step(ChunkEnd::Header);

        read_lines(held, counts[1], ConnectionLine::kShape, render_connection_ahead,
                   plans != nullptr ? &plans->connection : nullptr);
        step(ChunkEnd::End);
    }

    void failed(int number, ErrorCode code) override {
        Chunk& chunk = current();
        chunk.failure_number = number;
        chunk.failure_code = code;
        step(ChunkEnd::ReadFailure);
    }

    // The conversion ends behind the lines read before the exception, as it would have on
    // its own thread.
    void abandoned() override { step(ChunkEnd::Abandoned); }

    using RenderAhead = void (*)(const LineValues&, NameRange, const record_io::RecordPlan&, record_io::RenderedRecord&);

    // `count` lines of `shape`, under the lock held throughout the reading; with a plan, each
    // line's record rendered through it.
    void read_lines(record_io::HeldUnit& held, std::int32_t count, LineShape shape, RenderAhead render,
                    const record_io::RecordPlan* plan) {
        BlockLines block;
        block.begin(shape);
        for (std::int32_t i = 0; i < count; ++i) {
            block.read(held);
            Chunk& chunk = current();
            if (plan != nullptr) render(block.line, range, *plan, chunk.records[chunk.count]);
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

    LineQueue& queue;
    const layouts::MeshPlans* plans;  // null: no rendering ahead
    const NameRange range;            // the names the records are rendered with
    Chunk* filling = nullptr;  // the chunk being filled; nullptr: take a free one
};

ReadAhead::ReadAhead(runtime::Unit& input, Mode mode, const layouts::MeshPlans* render_plans, NameRange range)
    : input_(input), mode_(mode), render_ahead_(render_plans != nullptr) {
    if (mode_ == Mode::OnThisThread) return;
    reader_ = std::make_unique<Reader>(queue_, render_plans, range);
    lent_.emplace(input_, *reader_);
    if (lent_->started()) return;
    // The system refused the thread: the lines are read here, as on one processor.
    lent_.reset();
    reader_.reset();
    mode_ = Mode::OnThisThread;
    render_ahead_ = false;
}

ReadAhead::~ReadAhead() = default;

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

LineBatch ReadAhead::next_lines() {
    if (mode_ == Mode::OnThisThread) {
        if (lines_left_ <= 0) return {};
        block_.read(input_.io);
        --lines_left_;
        return {{&block_.line, 1}};
    }
    const Chunk* chunk = &current();
    while (next_ == chunk->count && chunk->end == ChunkEnd::More) {
        release_current();
        chunk = &current();
    }
    const LineBatch lines{{chunk->lines.data() + next_, chunk->count - next_},
                          render_ahead_ ? chunk->records.data() + next_ : nullptr};
    next_ = chunk->count;
    return lines;
}

// The steps read where they are taken: a failure is reported by the unit's own failure route.
bool ReadAhead::step_on_this_thread() {
    switch (steps_taken_++) {
        case 0: {
            std::int32_t counts[2] = {0, 0};
            read_counts(input_.io, counts);
            block_.begin(ElementLine::kShape);
            lines_left_ = counts[0];
            connections_ = counts[1];
            break;
        }
        case 1:
            skip_header(input_.io);
            block_.begin(ConnectionLine::kShape);
            lines_left_ = connections_;
            break;
        default:
            break;
    }
    return true;
}

bool ReadAhead::advance() {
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

void ReadAhead::finish_reading() {
    if (lent_) lent_->give_back();
}

void ReadAhead::report_read_failure(const Chunk& chunk) {
    const int number = chunk.failure_number;
    const ErrorCode code = chunk.failure_code;
    finish_reading();
    input_.failure.fail(number, code);
}

}  // namespace convert
