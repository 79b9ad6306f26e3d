#include "convert/block_conversion.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>
#include <string_view>

#include "convert/block_reader.h"
#include "convert/block_ring.h"
#include "convert/export_blocks.h"
#include "convert/mesh_records.h"
#include "convert/read_ahead.h"
#include "platform/process.h"
#include "record_io/write/record_writer.h"
#include "runtime/env/env.h"
#include "runtime/units/unit_settings.h"

namespace convert {
namespace {

using record_io::ErrorCode;
using record_io::InputItem;
using record_io::OutputItem;

// Unit 1's byte source during the conversion: the blocks' bytes, one line per request, so
// that the unit's record cut never holds bytes behind the records it has cut; behind the last
// block, what the file ended with.
class BlockConversion final : public record_io::ByteSource {
public:
    BlockConversion(runtime::Unit& in, runtime::Unit& out, const layouts::MeshPlans& plans, NameRange range,
                    MeshCheck* check, const BlockSettings& settings)
        : in_(in),
          out_(out),
          plans_(plans),
          check_(check),
          ring_(settings.workers + 2, settings.block_bytes, settings.workers),
          reader_(in, ring_, in.io.terminator == record_io::RecordTerminator::Cr ? '\r' : '\n', settings.largest_write),
          reader_thread_(settings.reader_thread) {
        parse_.range = range;
        parse_.plans = &plans;
        parse_.output_terminator = record_io::terminator_bytes(out.io.terminator);
        const record_io::HeldUnit held(in_.io);
        parse_.input_terminator = in.io.terminator == record_io::RecordTerminator::Cr ? '\r' : '\n';
        parse_.remove_crs = in.io.terminator != record_io::RecordTerminator::Cr;
        in_.io.source = this;
    }

    // Gives unit 1 its own source back, unless an end of the run closed it meanwhile or holds it.
    ~BlockConversion() override {
        std::unique_lock hold(in_.io.lock, std::try_to_lock);
        if (hold.owns_lock() && in_.io.source == this) in_.attach_own();
    }

    void run();

    record_io::ReadResult read(std::span<char> into) override;

private:
    template <LineRead kind>
    void convert_lines(std::int32_t count);
    bool at_last_block() { return !reader_.await(current_ + 1); }
    void leave_block();
    const ParsedLine* parsed_line(LineRead kind);
    void flush_records();
    // The export line the next read begins on: the lines taken from blocks, and the records
    // the unit has cut (read under its lock, which an end of the run takes to close it).
    std::uint64_t next_line() {
        const record_io::HeldUnit held(in_.io);
        return taken_ + in_.io.input.records_cut() + 1;
    }

    runtime::Unit& in_;
    runtime::Unit& out_;
    const layouts::MeshPlans& plans_;
    MeshCheck* check_;
    BlockRing ring_;
    BlockReader reader_;  // after the ring: stopped before it
    bool reader_thread_;
    BlockParse parse_;

    // The position of the unit's next byte: in block current_ at offset_, its line line_;
    // or, behind the last block, the carried bytes from carried_at_ on.
    std::uint64_t current_ = 0;
    std::size_t offset_ = 0;
    std::size_t line_ = 0;
    bool behind_blocks_ = false;
    std::size_t carried_at_ = 0;
    std::uint64_t taken_ = 0;  // lines taken from the blocks without the unit

    // The records of block current_ taken but not yet written: [run_begin_, run_end_).
    std::size_t run_begin_ = 0;
    std::size_t run_end_ = 0;
};

// Moves from the end of block current_ to the next block, once the records taken from it are
// written and its parse is over (its slot is then filled again).
void BlockConversion::leave_block() {
    flush_records();
    if (current_ < reader_.blocks_queued()) ring_.wait_parsed(current_);
    ++current_;
    offset_ = 0;
    line_ = 0;
    reader_.release(current_);
    reader_.fill_ahead();
}

record_io::ReadResult BlockConversion::read(std::span<char> into) {
    for (;;) {
        if (behind_blocks_) {
            const ExportBlock& last = ring_.block(reader_.blocks_read() - 1);
            const std::size_t left = last.size + last.carried - carried_at_;
            if (left != 0) {
                const std::size_t n = std::min(left, into.size());
                std::memcpy(into.data(), last.bytes.get() + carried_at_, n);
                carried_at_ += n;
                return {n, 0};
            }
            switch (reader_.end()) {
                case StreamEnd::None:
                case StreamEnd::EndOfFile:
                    return {0, 0};
                case StreamEnd::ReadError:
                    return {0, reader_.end_error()};
                case StreamEnd::LongLine:
                    return in_.channel.read(into);
            }
        }
        const ExportBlock& block = ring_.block(current_);
        if (offset_ < block.size) {
            const char* from = block.bytes.get() + offset_;
            const std::size_t rest = block.size - offset_;
            const void* hit = std::memchr(from, parse_.input_terminator, rest);
            const std::size_t line = hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - from) + 1 : rest;
            const std::size_t n = std::min(line, into.size());
            std::memcpy(into.data(), from, n);
            offset_ += n;
            if (n == line) ++line_;
            return {n, 0};
        }
        if (at_last_block()) {
            behind_blocks_ = true;
            carried_at_ = block.size;
            continue;
        }
        leave_block();
    }
}

// The parsed line at the unit's position when it was read plainly as a line of `kind`;
// nothing when the unit must read it.
const ParsedLine* BlockConversion::parsed_line(LineRead kind) {
    for (;;) {
        if (behind_blocks_) return nullptr;
        if (offset_ < ring_.block(current_).size) break;
        if (at_last_block()) return nullptr;
        leave_block();
    }
    if (current_ >= reader_.blocks_queued()) return nullptr;
    if (!ring_.wait_parsed(current_)) throw AbandonedBlock{};
    const ExportBlock& block = ring_.block(current_);
    if (line_ >= block.line_count || block.lines[line_].begin != offset_) return nullptr;
    const ParsedLine& line = block.lines[line_];
    return line.read == kind ? &line : nullptr;
}

void BlockConversion::flush_records() {
    if (run_begin_ == run_end_) return;
    const ExportBlock& block = ring_.block(current_);
    const std::span<const char> records(block.records.get() + run_begin_, run_end_ - run_begin_);
    run_begin_ = run_end_ = 0;
    record_io::HeldUnit held(out_.io);
    record_io::write_rendered_records(held, records);
}

template <LineRead kind>
void BlockConversion::convert_lines(std::int32_t count) {
    constexpr LineShape shape = kind == LineRead::Element ? ElementLine::kShape : ConnectionLine::kShape;
    const record_io::RecordPlan& plan = kind == LineRead::Element ? plans_.element : plans_.connection;
    // The check sees each line in the order of the export, with the line its read began on,
    // before its record is written.
    auto check_line = [this](const LineValues& values, std::uint64_t line) {
        if (check_ == nullptr) return;
        LineValues checked = values;
        checked.line = line;
        if constexpr (kind == LineRead::Element) {
            check_->element(checked);
        } else {
            check_->connection(checked);
        }
    };
    auto write_line = [&](const LineValues& values) {
        record_io::HeldUnit held(out_.io);
        if constexpr (kind == LineRead::Element) {
            convert_element({values}, parse_.range, out_, held, plan);
        } else {
            convert_connection({values}, parse_.range, out_, held, plan);
        }
    };

    BlockLines lines;  // the previous line's values, which a null value keeps
    lines.begin(shape);
    for (std::int64_t left = count; left > 0;) {
        if (const ParsedLine* parsed = parsed_line(kind); parsed != nullptr) {
            ExportBlock& block = ring_.block(current_);
            const std::size_t first = line_;
            const std::size_t end = std::min<std::size_t>(block.line_count, first + static_cast<std::size_t>(left));
            std::uint64_t line = next_line();
            const std::size_t j = block.lines[first].record_length == 0 ? first : std::min<std::size_t>(block.lines[first].run_end, end);
            if (check_ != nullptr) {
                for (std::size_t i = first; i < j; ++i) check_line(block.lines[i].values, line++);
            }
            if (j == first) {
                // A number without a name: the conversion reports it in its turn.
                flush_records();
                check_line(parsed->values, line);
                offset_ = block.lines[first + 1].begin;
                line_ = first + 1;
                ++taken_;
                --left;
                std::memcpy(lines.line.integers, parsed->values.integers, sizeof parsed->values.integers);
                std::memcpy(lines.line.reals, parsed->values.reals, sizeof parsed->values.reals);
                write_line(parsed->values);
                continue;
            }
            const ParsedLine& last = block.lines[j - 1];
            if (run_begin_ == run_end_) run_begin_ = run_end_ = block.lines[first].record_begin;
            run_end_ = last.record_begin + last.record_length;
            std::memcpy(lines.line.integers, last.values.integers, sizeof last.values.integers);
            std::memcpy(lines.line.reals, last.values.reals, sizeof last.values.reals);
            taken_ += j - first;
            left -= static_cast<std::int64_t>(j - first);
            line_ = j;
            offset_ = block.lines[j].begin;
            continue;
        }
        // Anything else is read through the unit, behind the records before it.
        flush_records();
        lines.line.line = next_line();
        record_io::read_values(in_.io, std::span<const InputItem>(lines.items, lines.item_count));
        check_line(lines.line, lines.line.line);
        write_line(lines.line);
        --left;
    }
    flush_records();
}

void BlockConversion::run() {
    reader_.await(0);
    std::int32_t counts[2] = {0, 0};
    read_counts(in_.io, counts);
    // From here on every line is guessed to be one read of its own.
    const std::uint64_t first = next_line() - 1;
    const std::uint64_t elements = counts[0] > 0 ? static_cast<std::uint64_t>(counts[0]) : 0;
    const std::uint64_t connections = counts[1] > 0 ? static_cast<std::uint64_t>(counts[1]) : 0;
    parse_.guess = {first, first + elements, first + elements + 1, first + elements + 1 + connections};
    reader_.start_parsing(parse_, current_);

    const OutputItem eleme[] = {std::string_view("ELEME")};
    record_io::write_records(out_.io, layouts::kBlockHeader, eleme);
    if (reader_thread_) reader_.start_thread();
    reader_.fill_ahead();
    try {
        convert_lines<LineRead::Element>(counts[0]);
        skip_header(in_.io);
        // Blocks read from now on know where the connection lines truly begin.
        const std::uint64_t connection_first = next_line() - 1;
        parse_.guess.connection_first = connection_first;
        parse_.guess.connection_end = connection_first + connections;
        reader_.set_parse(parse_);
        record_io::write_records(out_.io, layouts::kBlockSeparator, {});
        convert_lines<LineRead::Connection>(counts[1]);
    } catch (const AbandonedBlock&) {
        flush_records();
        return;
    }

    const OutputItem blank[] = {std::string_view(" ")};
    record_io::write_records(out_.io, layouts::kFinalRecord, blank);
    record_io::end_file(out_.io);
    if (check_ != nullptr) report_mesh_check(*check_);
}

// MESHCONV_TEST_BLOCK_BYTES: smaller blocks, so that small exports cross many of them.
std::size_t block_bytes(std::size_t fitting) {
    const auto text = platform::environment_variable("MESHCONV_TEST_BLOCK_BYTES");
    if (!text) return fitting;
    const auto value = runtime::decimal_in_range(*text, kMinBlockBytes, kBlockBytes);
    return value ? static_cast<std::size_t>(*value) : fitting;
}

}  // namespace

BlockSettings block_settings(const runtime::Unit& in, const runtime::Unit& out, unsigned processors,
                             std::uint64_t export_bytes) {
    if (processors < 2 || !in.disk_file || !out.channel.buffered() || out.io.fixed_record_length != 0) return {};
    const std::size_t workers = std::min<std::size_t>(processors - 1, kMaxBlockWorkers);
    // The blocks in flight hold a small share of the export, so that the reading is never far
    // ahead of the records written (an end of the run keeps what was written), and at most
    // kMaxInFlightBytes.
    const std::size_t in_flight = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(export_bytes / kInFlightShare, kMinInFlightBytes, kMaxInFlightBytes));
    const std::size_t fitting = std::clamp(in_flight / (workers + 2), kMinFittingBlock, kBlockBytes);
    return {workers, std::min(block_bytes(fitting), fitting), processors >= 3, runtime::unit_settings().largest_transfer()};
}

void write_mesh_in_blocks(runtime::Unit& in, runtime::Unit& out, const layouts::MeshPlans& plans, NameRange range,
                          MeshCheck* check, const BlockSettings& settings) {
    BlockConversion(in, out, plans, range, check, settings).run();
}

}  // namespace convert
