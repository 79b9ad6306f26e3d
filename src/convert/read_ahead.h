// Reading mesh_export.txt ahead of the conversion, on a thread of its own: the counts, the
// header lines and every counted line, in order, handed to the conversion through a LineQueue.
#pragma once

#include <memory>
#include <thread>

#include "convert/line_queue.h"
#include "runtime/units.h"

namespace convert {

class ReadAhead {
public:
    // Starts reading the connected input unit on the reading thread, which never reports,
    // never writes and never ends the process: a read failure waits in the queue behind the
    // lines read before it, and is reported when the conversion gets there. Failure 41 when
    // the thread cannot be started.
    explicit ReadAhead(runtime::Unit& input);
    // Waits for the reading thread, which has ended by the time the conversion returns.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next line of the current block; nullptr once the block's lines are all taken. The
    // values stay valid until the next call.
    const LineValues* next_line();

    // Moves past the next step of the reading, at the start or once next_line() has given
    // nullptr: the counts and the first header line, then the element lines and the second
    // header line, then the connection lines (the reading thread has ended after this one).
    // A read failure met instead is reported here as the unit reports it, and does not return.
    // False when a program exception (already reported) abandoned the reading: the
    // conversion ends there.
    bool next_step();

    // The reading thread's side, defined with the thread's code.
    struct Reader;

private:
    const Chunk& current();
    void release_current();
    void finish_reading();
    [[noreturn]] void report_read_failure(const Chunk& chunk);

    runtime::Unit& input_;
    LineQueue queue_;
    std::unique_ptr<Reader> reader_;
    std::thread thread_;
    const Chunk* chunk_ = nullptr;  // the chunk being taken; nullptr: take the next one
    std::size_t next_ = 0;          // its next line
};

}  // namespace convert
