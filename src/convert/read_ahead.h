// Reading mesh_export.txt ahead of the conversion, on a thread of its own: the counts, the
// header lines and every counted line, in order, handed to the conversion through a LineQueue.
// A process that may run on one processor only reads on the conversion's thread instead,
// where a second thread would only take turns with it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "convert/element_name.h"
#include "convert/line_queue.h"
#include "convert/mesh_layouts.h"
#include "record_io/read/free_form_reader.h"
#include "runtime/lent_unit.h"
#include "runtime/units/units.h"

namespace convert {

// The counts (the element count and the connection count) and the first header line; the
// second header line. A failure goes to the unit's failure route.
void read_counts(record_io::UnitIo& unit, std::int32_t (&counts)[2]);
void skip_header(record_io::UnitIo& unit);

// The values of a block's lines, read one line at a time on the calling thread.
struct BlockLines {
    LineValues line{};  // a value that a read leaves unassigned keeps the previous line's value
    record_io::InputItem items[8];
    std::size_t item_count = 0;

    // Lines of `shape`, all values zero before the first line.
    void begin(LineShape shape);
    template <typename Unit>
    void read(Unit& unit);
};

// Lines taken from the reading: their values (with the export line each began on) and, when the reading renders them ahead, their
// records (null otherwise; a record of length 0 was not rendered).
struct LineBatch {
    std::span<const LineValues> values;
    const record_io::RenderedRecord* records = nullptr;

    bool empty() const { return values.empty(); }
};

class ReadAhead {
public:
    enum class Mode {
        OnItsOwnThread,  // the lines are read ahead on the reading thread
        OnThisThread,    // each call reads what it returns; failures are reported where met
    };

    // Starts reading the connected input unit on the reading thread, which never reports,
    // never writes and never ends the process: a read failure waits in the queue behind the
    // lines read before it, and is reported when the conversion gets there. Where the system
    // refuses the thread, the lines are read on this thread instead, with the same records and
    // failures. On this thread nothing is read before the first call.
    // With `render_plans`, the reading thread also renders each line's MESH record through
    // them, so that the conversion's thread is left the writing (where each record is its own
    // write, the writing is what takes the time), with the names of `range`.
    ReadAhead(runtime::Unit& input, Mode mode, const layouts::MeshPlans* render_plans, NameRange range);
    // Waits for the reading thread, which has ended by the time the conversion returns.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next lines of the current block that are already read (at least one); none once
    // the block's lines are all taken. The values stay valid until the next call.
    LineBatch next_lines();

    // Moves past the next step of the reading, at the start or once next_lines() has given
    // no lines: the counts and the first header line, then the element lines and the second
    // header line, then the connection lines (the reading thread has ended after this one).
    // A read failure met instead is reported here as the unit reports it, and does not return.
    // False when a program exception (already reported) abandoned the reading: the
    // conversion ends there.
    bool advance();

    // The reading thread's side, defined with the thread's code.
    struct Reader;

private:
    const Chunk& current();
    void release_current();
    void finish_reading();
    [[noreturn]] void report_read_failure(const Chunk& chunk);

    bool step_on_this_thread();

    runtime::Unit& input_;
    Mode mode_;
    bool render_ahead_;  // the reading thread renders the records
    // On this thread: the steps taken so far, the block's lines and how many are left.
    int steps_taken_ = 0;
    BlockLines block_;
    std::int32_t lines_left_ = 0;
    std::int32_t connections_ = 0;

    LineQueue queue_;
    std::unique_ptr<Reader> reader_;
    std::optional<runtime::LentUnit> lent_;  // unit 1, while its reading thread runs
    const Chunk* chunk_ = nullptr;  // the chunk being taken; nullptr: take the next one
    std::size_t next_ = 0;          // its next line
};

}  // namespace convert
