#include "convert/export_blocks.h"

#include <algorithm>
#include <cstring>

#include "convert/mesh_records.h"
#include "record_io/read/plain_values.h"

namespace convert {
namespace {

// The shape the guess gives the export line `line`, if any.
LineRead guessed_read(const LineGuess& guess, std::uint64_t line) {
    if (line >= guess.element_first && line < guess.element_end) return LineRead::Element;
    if (line >= guess.connection_first && line < guess.connection_end) return LineRead::Connection;
    return LineRead::Not;
}

// Reads `text` plainly as a line of `shape` into `values`; false when it is not such a line.
// `in_place`: see read_plain_values_in_place.
bool read_plainly(std::string_view text, bool in_place, LineShape shape, LineValues& values) {
    const record_io::PlainLine line{values.integers, shape.integers, values.reals, shape.reals};
    return in_place ? record_io::read_plain_line_in_place(text, line) : record_io::read_plain_line(text, line);
}

}  // namespace

ExportBlock::ExportBlock(std::size_t block_bytes)
    : capacity_(block_bytes), max_lines_(std::min(block_bytes, kMaxLinesLimit)) {
    // Zeroed: the eight-byte reads of a line's last token may look behind the block's lines
    // (at bytes of an earlier block, or the padding, which is never written).
    bytes = std::make_unique<char[]>(capacity_ + record_io::kPlainValuesPadding);
    lines = std::make_unique_for_overwrite<ParsedLine[]>(max_lines_ + 1);
    records = std::make_unique_for_overwrite<char[]>(max_lines_ * kMaxRecordBytes);
}

std::size_t find_lines(ExportBlock& block, char terminator, std::size_t whole) {
    const char* const data = block.bytes.get();
    const std::size_t room = block.max_lines();
    std::size_t lines = 0;
    std::size_t at = 0;
    while (at < whole && lines < room) {
        block.lines[lines++].begin = static_cast<std::uint32_t>(at);
        const void* hit = std::memchr(data + at, terminator, whole - at);
        at = hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) + 1 : whole;
    }
    block.lines[lines].begin = static_cast<std::uint32_t>(at);
    block.line_count = lines;
    return at;
}

void parse_block(ExportBlock& block, const BlockParse& parse) {
    const char* const data = block.bytes.get();
    const std::string_view terminator = parse.output_terminator;
    std::uint32_t record_at = 0;
    for (std::size_t count = 0; count < block.line_count; ++count) {
        ParsedLine& line = block.lines[count];
        const std::size_t at = line.begin;
        const std::size_t next = block.lines[count + 1].begin;
        const bool terminated = count + 1 < block.line_count || !block.last_unterminated;
        // Read where it stands: its line end is '\n', which no line holds, and the padding is behind the block.
        const bool in_place = terminated && parse.input_terminator == '\n';
        line.record_begin = record_at;
        line.record_length = 0;
        line.read = LineRead::Not;
        std::size_t length = next - at - (terminated ? 1 : 0);
        if (parse.remove_crs) {
            while (length != 0 && data[at + length - 1] == '\r') --length;
        }
        const std::string_view text(data + at, length);
        // The record is rendered straight into the block's records, its terminator behind it.
        const std::span<char> out(block.records.get() + record_at, ExportBlock::kMaxRecordBytes - terminator.size());
        std::size_t rendered = 0;
        const LineRead guess = guessed_read(parse.guess, block.first_line + count);
        if (guess == LineRead::Element && read_plainly(text, in_place, ElementLine::kShape, line.values)) {
            line.read = guess;
            rendered = render_element_ahead(line.values, parse.range, parse.plans->element, out);
        } else if (guess == LineRead::Connection && read_plainly(text, in_place, ConnectionLine::kShape, line.values)) {
            line.read = guess;
            rendered = render_connection_ahead(line.values, parse.range, parse.plans->connection, out);
        }
        if (rendered != 0) {
            // One byte or two (CR LF): stored as such, not through a copy of a length known only here.
            out[rendered] = terminator[0];
            if (terminator.size() == 2) out[rendered + 1] = terminator[1];
            line.record_length = static_cast<std::uint16_t>(rendered + terminator.size());
            record_at += line.record_length;
        }
    }
    block.records_size = record_at;
    // The runs, from the back: a rendered line joins the run of the next one of its kind.
    std::uint16_t run_end = static_cast<std::uint16_t>(block.line_count);
    for (std::size_t count = block.line_count; count-- > 0;) {
        const ParsedLine& line = block.lines[count];
        const bool joins = count + 1 < block.line_count && line.record_length != 0 &&
                           block.lines[count + 1].record_length != 0 && block.lines[count + 1].read == line.read;
        if (!joins) run_end = static_cast<std::uint16_t>(count + 1);
        block.lines[count].run_end = run_end;
    }
}

}  // namespace convert
