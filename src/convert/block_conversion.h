// The buffered conversion of a large export on several processors: the export is read in
// blocks cut at line ends, the blocks are parsed and their records rendered on worker threads,
// and the records are written in order by the conversion's thread, which checks each block's
// guess where the block before it ends and reads afresh, through the unit, every line the
// guess got wrong. MESH, the reports and the names check are those of the conversion on one
// thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/element_name.h"
#include "convert/mesh_layouts.h"
#include "convert/mesh_check.h"
#include "runtime/units/units.h"

namespace convert {

struct BlockSettings {
    std::size_t workers = 0;          // the most worker threads started
    std::size_t block_bytes = 0;      // the size of a block
    bool reader_thread = false;       // the blocks are read on a thread of their own
    std::size_t largest_write = 0;    // the largest single write to MESH
};

// The largest block; the bytes of all blocks in flight, at least and at most, and the share of
// the export they may hold; the smallest block they are cut into, and the smallest block
// MESHCONV_TEST_BLOCK_BYTES asks for.
inline constexpr std::size_t kBlockBytes = 128 * 1024;
inline constexpr std::size_t kMinInFlightBytes = 512 * 1024;
inline constexpr std::size_t kMaxInFlightBytes = 2048 * 1024;
inline constexpr std::size_t kInFlightShare = 64;
inline constexpr std::size_t kMinFittingBlock = 16 * 1024;
inline constexpr std::size_t kMinBlockBytes = 16;
// The most worker threads, which bounds the memory of the blocks in flight.
inline constexpr std::size_t kMaxBlockWorkers = 23;

// The settings for a run on `processors` processors: the conversion's thread writes, the
// others parse; with three processors or more the export is read on a thread of its own.
// Nothing (workers 0) when the conversion is better done on one thread: one processor, an
// export that is no disk file (whose reads may wait, while records read before would wait
// behind them), or MESH without FORT_BUFFERED or with a fixed record length. `export_bytes`
// is the length of the export.
BlockSettings block_settings(const runtime::Unit& in, const runtime::Unit& out, unsigned processors,
                             std::uint64_t export_bytes);

// The whole conversion from the counts to the end of MESH, as write_mesh does it.
void write_mesh_in_blocks(runtime::Unit& in, runtime::Unit& out, const layouts::MeshPlans& plans, NameRange range,
                          MeshCheck* check, const BlockSettings& settings);

}  // namespace convert
