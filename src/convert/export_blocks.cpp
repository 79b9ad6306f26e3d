#include "convert/export_blocks.h"

#include <algorithm>
#include <cstring>

#include "convert/mesh_records.h"
#include "record_io/read/plain_values.h"

namespace convert {
namespace {

using record_io::InputItem;

// The shape the guess gives the export line `line`, if any.
LineRead guessed_read(const LineGuess& guess, std::uint64_t line) {
    if (line >= guess.element_first && line < guess.element_end) return LineRead::Element;
    if (line >= guess.connection_first && line < guess.connection_end) return LineRead::Connection;
    return LineRead::Not;
}

// Reads `text` plainly as a line of `shape` into `values`; false when it is not such a line.
bool read_plainly(std::string_view text, LineShape shape, LineValues& values) {
    InputItem items[8];
    std::size_t count = 0;
    for (std::size_t i = 0; i < shape.integers; ++i) items[count++] = InputItem::of(values.integers[i]);
    for (std::size_t i = 0; i < shape.reals; ++i) items[count++] = InputItem::of(values.reals[i]);
    return record_io::read_plain_values(text, std::span<const InputItem>(items, count));
}

}  // namespace

ExportBlock::ExportBlock(std::size_t block_bytes)
    : capacity_(block_bytes), max_lines_(std::min(block_bytes, kMaxLinesLimit)) {
    bytes = std::make_unique_for_overwrite<char[]>(capacity_);
    lines = std::make_unique<ParsedLine[]>(max_lines_ + 1);
    records = std::make_unique_for_overwrite<char[]>(max_lines_ * kMaxRecordBytes);
}

void parse_block(ExportBlock& block, const BlockParse& parse) {
    const char* const data = block.bytes.get();
    record_io::RenderedRecord rendered;
    std::uint32_t record_at = 0;
    for (std::size_t count = 0; count < block.line_count; ++count) {
        ParsedLine& line = block.lines[count];
        const std::size_t at = line.begin;
        const std::size_t next = block.lines[count + 1].begin;
        const bool terminated = count + 1 < block.line_count || !block.last_unterminated;
        line.record_begin = record_at;
        line.record_length = 0;
        line.read = LineRead::Not;
        std::size_t length = next - at - (terminated ? 1 : 0);
        if (parse.remove_crs) {
            while (length != 0 && data[at + length - 1] == '\r') --length;
        }
        const std::string_view text(data + at, length);
        const LineRead guess = guessed_read(parse.guess, block.first_line + count);
        if (guess == LineRead::Element && read_plainly(text, ElementLine::kShape, line.values)) {
            line.read = guess;
            render_element_ahead(line.values, parse.range, parse.plans->element, rendered);
        } else if (guess == LineRead::Connection && read_plainly(text, ConnectionLine::kShape, line.values)) {
            line.read = guess;
            render_connection_ahead(line.values, parse.range, parse.plans->connection, rendered);
        }
        if (line.read != LineRead::Not && rendered.length != 0) {
            char* out = block.records.get() + record_at;
            std::memcpy(out, rendered.columns.data(), rendered.length);
            std::memcpy(out + rendered.length, parse.output_terminator.data(), parse.output_terminator.size());
            line.record_length = static_cast<std::uint16_t>(rendered.length + parse.output_terminator.size());
            record_at += line.record_length;
        }
    }
}

}  // namespace convert
