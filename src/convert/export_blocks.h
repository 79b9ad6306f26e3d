// A block of mesh_export.txt: whole lines cut from the file at line ends, parsed away from the
// unit on any thread on the guess that every line of the block is one read of its own, with
// each line's MESH record rendered beside it. The conversion then takes from a block, in
// order, only the lines whose guess holds; it reads the others afresh through the unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "convert/element_name.h"
#include "convert/line_queue.h"
#include "convert/mesh_layouts.h"
#include "record_io/record_terminator.h"

namespace convert {

// How a line of a block was read: not at all (it is no line of the two blocks by the guess,
// or it holds anything but one plain value for every item), or plainly as a whole element
// or connection line.
enum class LineRead : std::uint8_t { Not, Element, Connection };

// Trivial, as a block's lines are taken without being zeroed: finding the lines sets `begin`,
// the parse every other member before anything reads it.
struct ParsedLine {
    LineValues values;           // with LineRead::Element or Connection; `line` is not set
    std::uint32_t begin;         // the line's first byte in the block
    std::uint32_t record_begin;  // its record's first byte in the block's records
    std::uint16_t record_length; // 0: not rendered (no plain read, or a number without a name)
    LineRead read;
    // The lines from this one to run_end (exclusive) are read plainly as the same kind and
    // rendered: their records follow each other, and the conversion takes them at once.
    std::uint16_t run_end;
};

// Which export lines (0-based, every line counted) the element lines and the connection
// lines are guessed to be: [element_first, element_end) and [connection_first, connection_end).
struct LineGuess {
    std::uint64_t element_first = 0;
    std::uint64_t element_end = 0;
    std::uint64_t connection_first = 0;
    std::uint64_t connection_end = 0;
};

// What parsing a block needs besides the block: the guess, the names, the record plans, and
// the line ends of the export and of MESH.
struct BlockParse {
    LineGuess guess;
    NameRange range = NameRange::Standard;
    const layouts::MeshPlans* plans = nullptr;
    char input_terminator = '\n';
    bool remove_crs = true;          // trailing CRs of a line are no part of it
    std::string_view output_terminator;
};

struct ExportBlock {
    // The longest record rendered with its terminator.
    static constexpr std::size_t kMaxRecordBytes = 100;
    static constexpr std::size_t kMaxLinesLimit = 4096;
    static_assert(kMaxLinesLimit < 65536, "a run's end is a 16-bit line index");

    // Takes the block's memory: `bytes` of export, and room for the lines that fit in them
    // (at most kMaxLinesLimit). Throws std::bad_alloc.
    explicit ExportBlock(std::size_t bytes);

    std::size_t capacity() const { return capacity_; }
    std::size_t max_lines() const { return max_lines_; }

    std::unique_ptr<char[]> bytes;     // the block's lines, then the carried rest of a line
    std::size_t size = 0;              // the block's lines end here
    std::size_t carried = 0;           // bytes behind `size` that begin the next block's first line
    bool last_unterminated = false;    // the final block of the file: its last line has no line end
    std::uint64_t first_line = 0;      // the export line (0-based) the block begins with
    std::size_t line_count = 0;
    std::size_t records_size = 0;      // the bytes of the records rendered by the parse
    std::unique_ptr<ParsedLine[]> lines;  // line_count of them, then one whose begin is `size`
    std::unique_ptr<char[]> records;

private:
    std::size_t capacity_;
    std::size_t max_lines_;
};

// Finds the lines of the block's first `whole` bytes (which begin with a line and end behind
// one), at most max_lines() of them: sets `lines`' begins and `line_count`, and returns where
// the lines found end.
std::size_t find_lines(ExportBlock& block, char terminator, std::size_t whole);

// Reads each of the block's `line_count` lines plainly where the guess gives it a shape,
// rendering its record, and marks the runs of lines taken together; touches no unit, reports
// nothing.
void parse_block(ExportBlock& block, const BlockParse& parse);

}  // namespace convert
