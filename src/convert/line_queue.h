// The hand-over of parsed export lines from the reading thread to the conversion: a fixed
// ring of chunks, allocated once, passed on a whole chunk at a time.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "record_io/channel.h"
#include "record_io/write/record_plan.h"

namespace convert {

// The values of one export line as read, in their order: its integers, then its reals. An
// element line fills two integers and five reals, a connection line three and four; the
// block the line belongs to says which, and ElementLine or ConnectionLine names them.
// Trivial, so that the blocks' arrays of lines are taken without being zeroed: `LineValues x{}`
// where zeros are meant.
struct LineValues {
    std::int32_t integers[3];
    double reals[5];
    std::uint64_t line;  // the export line (1-based, every line counted) the read began on
};

// How many integers and reals a line of a block has.
struct LineShape {
    std::size_t integers;
    std::size_t reals;
};

// An element line: element number, attribute, R1 to R5.
struct ElementLine {
    static constexpr LineShape kShape{2, 5};
    const LineValues& values;

    std::int32_t number() const { return values.integers[0]; }
    std::int32_t attribute() const { return values.integers[1]; }
    double r(std::size_t i) const { return values.reals[i - 1]; }  // R1 to R5
};

// A connection line: first element number, second element number, attribute, R1 to R4.
struct ConnectionLine {
    static constexpr LineShape kShape{3, 4};
    const LineValues& values;

    std::int32_t first_number() const { return values.integers[0]; }
    std::int32_t second_number() const { return values.integers[1]; }
    std::int32_t attribute() const { return values.integers[2]; }
    double r(std::size_t i) const { return values.reals[i - 1]; }  // R1 to R4
};

// What comes after the lines of a chunk.
enum class ChunkEnd : std::uint8_t {
    More,         // lines of the same block follow in the next chunk
    Counts,       // the counts and the first header line have been read
    Header,       // the element lines are done and the second header line has been read
    End,          // the connection lines are done: the reading is complete
    ReadFailure,  // the next read failed with the failure below
    Abandoned,    // the reading was abandoned after a program exception
};

struct Chunk {
    static constexpr std::size_t kLines = 512;

    std::array<LineValues, kLines> lines;
    // The lines' records, when the reading renders them ahead (see ReadAhead).
    std::array<record_io::RenderedRecord, kLines> records;
    std::size_t count = 0;
    ChunkEnd end = ChunkEnd::More;
    int failure_number = 0;                  // ReadFailure: the failure
    record_io::ErrorCode failure_code = 0;   // and the platform's error code (0: none)
};

// One filling side and one draining side, each on a thread of its own. Chunks are drained in
// the order they were filled; the draining side waits while no chunk is filled, the filling
// side, once it has found every chunk filled, until half of them are free again, so that a
// faster filling side is woken once per half ring rather than once per chunk.
class LineQueue {
public:
    static constexpr std::size_t kChunks = 8;

    LineQueue();
    LineQueue(const LineQueue&) = delete;
    LineQueue& operator=(const LineQueue&) = delete;

    // Filling side: the next free chunk, emptied (waits for one); then hand_over() when done.
    Chunk& free_chunk();
    void hand_over();

    // Draining side: the oldest filled chunk (waits for one); then release() when done.
    const Chunk& filled_chunk();
    void release();

private:
    std::unique_ptr<std::array<Chunk, kChunks>> chunks_;
    std::mutex lock_;
    // Both sides wait on it; they never wait at once, since one waits only while more than
    // half of the chunks are filled and the other only while none is.
    std::condition_variable changed_;
    std::size_t filled_ = 0;        // handed over and not yet released; guarded by lock_
    bool filling_waits_ = false;    // guarded by lock_
    bool draining_waits_ = false;   // guarded by lock_
    std::size_t fill_at_ = 0;    // filling side's own
    std::size_t drain_at_ = 0;   // draining side's own
};

}  // namespace convert
