#include "convert/run_conversion.h"

#include <cstdint>
#include <new>

#include "convert/encode_element_name.h"
#include "convert/mesh_layouts.h"
#include "convert/read_ahead.h"
#include "platform/float_control.h"
#include "platform/processors.h"
#include "record_io/failure_numbers.h"
#include "record_io/record_writer.h"
#include "runtime/report/report.h"
#include "runtime/units/units.h"

namespace convert {
namespace {

using record_io::OutputItem;

constexpr float kZeroColumn = 0.0f;

// The element record of an element line; `held` is MESH's lock.
void convert_element(const ElementLine line, runtime::Unit& out, record_io::HeldUnit& held,
                     const record_io::RecordPlan& plan) {
    const std::int32_t number = line.number();
    const CodeChars code = encode_element_name(number, out);
    const OutputItem record[] = {
        std::string_view(code.data(), code.size()),
        number % 100,
        line.attribute(),
        line.r(1),
        line.r(2),
        kZeroColumn,
        line.r(3),
        line.r(4),
        line.r(5),
    };
    record_io::write_records(held, plan, record);
}

// The connection record of a connection line.
void convert_connection(const ConnectionLine line, runtime::Unit& out, record_io::HeldUnit& held,
                        const record_io::RecordPlan& plan) {
    const std::int32_t first_number = line.first_number();
    const std::int32_t second_number = line.second_number();
    // The first number is encoded before the second, so the overflow message names the first too large.
    const CodeChars first = encode_element_name(first_number, out);
    const CodeChars second = encode_element_name(second_number, out);
    const OutputItem record[] = {
        std::string_view(first.data(), first.size()),
        first_number % 100,
        std::string_view(second.data(), second.size()),
        second_number % 100,
        line.attribute(),
        line.r(1),
        line.r(2),
        line.r(3),
        line.r(4),
        kZeroColumn,
    };
    record_io::write_records(held, plan, record);
}

// The records, in the order of the lines read ahead.
void write_mesh(ReadAhead& lines, runtime::Unit& out) {
    const layouts::MeshPlans plans = layouts::compile_mesh_plans();
    if (!lines.advance()) return;  // the counts and the first header line
    const OutputItem eleme[] = {std::string_view("ELEME")};
    record_io::write_records(out.io, layouts::kBlockHeader, eleme);

    // MESH's lock is taken once for the lines already read, and never while the reading is
    // waited for.
    for (auto batch = lines.next_lines(); !batch.empty(); batch = lines.next_lines()) {
        record_io::HeldUnit held(out.io);
        for (const LineValues& values : batch) convert_element({values}, out, held, plans.element);
    }

    if (!lines.advance()) return;  // the second header line
    record_io::write_records(out.io, layouts::kBlockSeparator, {});

    for (auto batch = lines.next_lines(); !batch.empty(); batch = lines.next_lines()) {
        record_io::HeldUnit held(out.io);
        for (const LineValues& values : batch) convert_connection({values}, out, held, plans.connection);
    }

    if (!lines.advance()) return;  // the end of the reading

    const OutputItem blank[] = {std::string_view(" ")};
    record_io::write_records(out.io, layouts::kFinalRecord, blank);
    record_io::end_file(out.io);
}

void convert_mesh() {
    runtime::Unit& in = runtime::connect_unit(1, "mesh_export.txt", "FORMATTED", "OLD", runtime::UnitUse::Read);
    runtime::Unit& out = runtime::connect_unit(2, "MESH", "FORMATTED", "UNKNOWN", runtime::UnitUse::Write);

    // The lines are read ahead on a thread of their own (on one processor: here, as they are
    // needed); everything else happens here, in the order of the lines. A read failure is
    // reported when its turn comes, behind the records of every line before it.
    ReadAhead lines(in, platform::single_processor() ? ReadAhead::Mode::OnThisThread : ReadAhead::Mode::OnItsOwnThread);
    try {
        write_mesh(lines, out);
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
