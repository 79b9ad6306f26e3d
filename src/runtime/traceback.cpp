/*
 * Writes the call-stack listing straight into the free part of a report's buffer. The stack walk
 * hands each frame to a callback, which names its module and passes it to the composer; the
 * buffer's length is brought up to date once the walk is over.
 */
#include "runtime/traceback.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/stack_walk.h"
#include "runtime/env.h"
#include "runtime/traceback_format.h"

namespace runtime {
namespace {

std::atomic<bool> g_listing_in_progress{false};
std::mutex g_walk_lock;

struct WalkState {
    listing::Composer composer;
    char image[256];
};

bool visit_frame(const platform::StackFrame& frame, void* state) {
    auto& walk = *static_cast<WalkState*>(state);
    if (frame.pc.offset == 0) return false;
    const std::string_view image = platform::module_file_name(frame.pc.offset, walk.image);
    // A frame without a return address is still listed, but false is returned after it.
    return walk.composer.add_frame(frame, image) && frame.return_address.offset != 0;
}

// Bytes the listing may add behind the text so far, keeping room for a closing notice.
std::size_t room_left(const ReportBuffer& buffer) {
    const std::size_t end = std::min(buffer.capacity, ReportBuffer::kFullSize);
    // Compared as a sum because the sizes are unsigned: subtracting first would wrap to a huge
    // room in a nearly full buffer.
    return buffer.length + listing::kReserve < end ? end - buffer.length - listing::kReserve : 0;
}

}  // namespace

void write_traceback(ReportBuffer& buffer, const platform::FaultRecord* fault) {
    const bool verbose = env_flag("TBK_ENABLE_VERBOSE_STACK_TRACE") || env_flag("FOR_ENABLE_VERBOSE_STACK_TRACE");
    write_listing(buffer, fault, verbose);
}

void write_listing(ReportBuffer& buffer, const platform::FaultRecord* fault, bool verbose) {
    // Tested before the mutex, so a request made by the thread already writing a listing returns
    // instead of locking that mutex twice.
    if (g_listing_in_progress.exchange(true)) return;
    {
        const std::lock_guard lock(g_walk_lock);
        if (verbose && fault != nullptr && fault->code != 0) {
            const listing::Piece dump = listing::register_dump(fault->registers);
            buffer.append(dump.view().substr(0, room_left(buffer)));
        }
        // Made after the register dump, since its span starts at the current length and would
        // otherwise overlap the dump.
        WalkState walk{listing::Composer({buffer.data.get() + buffer.length, room_left(buffer)},
                                         verbose ? listing::Form::Verbose : listing::Form::Terse),
                       {}};
        const bool started = platform::walk_stack(fault, visit_frame, &walk);
        // The composer wrote past the length without moving it; this must come before a notice is
        // appended, or the notice would overwrite the frames.
        buffer.length += walk.composer.size();
        if (!started) {
            buffer.append(listing::kAbnormalNotice);
        } else if (walk.composer.cut()) {
            buffer.append(listing::kOverflowNotice);
        }
    }
    g_listing_in_progress.store(false);
}

}  // namespace runtime
