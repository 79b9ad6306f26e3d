#include "convert/run_conversion.h"

#include <cstdint>
#include <new>
#include <optional>

#include "convert/block_conversion.h"
#include "convert/mesh_layouts.h"
#include "convert/mesh_records.h"
#include "convert/mesh_check.h"
#include "convert/read_ahead.h"
#include "platform/files.h"
#include "platform/float_control.h"
#include "platform/processors.h"
#include "record_io/failure_numbers.h"
#include "record_io/write/record_writer.h"
#include "runtime/env/env.h"
#include "runtime/report/report.h"
#include "runtime/units/units.h"

namespace convert {
namespace {

using record_io::OutputItem;

// What the environment asks of the names: the range, and whether they are checked.
struct NameSettings {
    NameRange range = NameRange::Standard;
    bool check = false;
};

NameSettings read_name_settings() {
    NameSettings settings;
    if (runtime::env_flag("MESHCONV_EXTENDED_NAMES")) settings.range = NameRange::Extended;
    settings.check = runtime::env_flag("MESHCONV_CHECK");
    return settings;
}

// Writes the record the reading rendered ahead, if any, else renders it here: when the line
// names an element that has no name, or MESH's record area does not hold the record at once.
template <typename Convert>
[[gnu::always_inline]] inline void write_line(const LineBatch& batch, std::size_t i, record_io::HeldUnit& held,
                                              Convert&& convert) {
    if (batch.records != nullptr && batch.records[i].length != 0 && record_io::write_rendered(held, batch.records[i])) {
        return;
    }
    convert(batch.values[i]);
}

// The records, in the order of the lines read ahead. With a check, each batch of lines passes
// it before its records are written: in the order of the export, each line once, whichever
// thread read it; the findings are reported only once MESH is complete.
void write_mesh(ReadAhead& lines, runtime::Unit& out, const layouts::MeshPlans& plans, NameRange range,
                MeshCheck* check) {
    if (!lines.advance()) return;  // the counts and the first header line
    const OutputItem eleme[] = {std::string_view("ELEME")};
    record_io::write_records(out.io, layouts::kBlockHeader, eleme);

    // MESH's lock is taken once for the lines already read, and never while the reading is
    // waited for.
    for (auto batch = lines.next_lines(); !batch.empty(); batch = lines.next_lines()) {
        if (check != nullptr) {
            for (const LineValues& values : batch.values) check->element(values);
        }
        record_io::HeldUnit held(out.io);
        for (std::size_t i = 0; i < batch.values.size(); ++i) {
            write_line(batch, i, held,
                       [&](const LineValues& values) { convert_element({values}, range, out, held, plans.element); });
        }
    }

    if (!lines.advance()) return;  // the second header line
    record_io::write_records(out.io, layouts::kBlockSeparator, {});

    for (auto batch = lines.next_lines(); !batch.empty(); batch = lines.next_lines()) {
        if (check != nullptr) {
            for (const LineValues& values : batch.values) check->connection(values);
        }
        record_io::HeldUnit held(out.io);
        for (std::size_t i = 0; i < batch.values.size(); ++i) {
            write_line(batch, i, held, [&](const LineValues& values) {
                convert_connection({values}, range, out, held, plans.connection);
            });
        }
    }

    if (!lines.advance()) return;  // the end of the reading

    const OutputItem blank[] = {std::string_view(" ")};
    record_io::write_records(out.io, layouts::kFinalRecord, blank);
    record_io::end_file(out.io);
    if (check != nullptr) report_mesh_check(*check);
}

void convert_mesh() {
    runtime::Unit& in = runtime::connect_unit(1, "mesh_export.txt", "FORMATTED", "OLD", runtime::UnitUse::Read);
    runtime::Unit& out = runtime::connect_unit(2, "MESH", "FORMATTED", "UNKNOWN", runtime::UnitUse::Write);

    const layouts::MeshPlans plans = layouts::compile_mesh_plans();
    const NameSettings names = read_name_settings();
    // The check's bitmap is taken before the first record, where its lack is failure 41.
    std::optional<MeshCheck> check;
    if (names.check) check.emplace(names.range);

    // The lines are read ahead on a thread of their own (on one processor: here, as they are
    // needed); everything else happens here, in the order of the lines. A read failure is
    // reported when its turn comes, behind the records of every line before it. Where MESH
    // takes each record in a write of its own, the writes are what takes the time: the reading
    // thread renders the records too, and only the naming failures, the writes and their
    // failures are left here, in the same order.
    // With FORT_BUFFERED, a large export on a disk file is read in blocks parsed on the
    // other processors (block_conversion.h).
    const unsigned processors = platform::usable_processors();
    const std::uint64_t export_bytes = in.disk_file ? platform::file_length(in.file) : 0;
    if (const BlockSettings blocks = block_settings(in, out, processors, export_bytes); blocks.workers != 0) {
        try {
            write_mesh_in_blocks(in, out, plans, names.range, check ? &*check : nullptr, blocks);
        } catch (const std::bad_alloc&) {
            runtime::fail_run(failure::kNoMemory);
        }
        return;
    }
    const ReadAhead::Mode mode = processors == 1 ? ReadAhead::Mode::OnThisThread : ReadAhead::Mode::OnItsOwnThread;
    const bool render_ahead = mode == ReadAhead::Mode::OnItsOwnThread && !out.channel.buffered();
    ReadAhead lines(in, mode, render_ahead ? &plans : nullptr, names.range);
    try {
        write_mesh(lines, out, plans, names.range, check ? &*check : nullptr);
    } catch (const std::bad_alloc&) {
        // Reported here, while the reading goes on: leaving this scope would wait for the
        // reading thread, which may be waiting for room in the queue.
        runtime::fail_run(failure::kNoMemory);
    }
}

}  // namespace

void run_conversion() {
    platform::set_subnormal_flush();
    try {
        convert_mesh();
    } catch (const std::bad_alloc&) {
        // Memory for a working area of the connections or of the reading ahead.
        runtime::fail_run(failure::kNoMemory);
    }
}

}  // namespace convert
