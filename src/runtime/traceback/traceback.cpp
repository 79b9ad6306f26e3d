/*
 * A call-stack listing is appended to a report: first the registers, if it is verbose and the
 * fault has a nonzero code, then the frames as the stack walk delivers them. Both parts write
 * directly into the report's free area through writers of their own, and the report counts those
 * bytes only when advance is called.
 */
#include "runtime/traceback/traceback.h"

#include <atomic>

#include "platform/stack_walk.h"
#include "runtime/traceback/traceback_format.h"

namespace runtime {
namespace {

// Claimed by exchange, so a second request, even one from a fault inside the listing on the same
// thread, returns at once instead of waiting.
std::atomic<bool> g_listing_in_progress{false};

struct WalkState {
    listing::Composer composer;
    char image[256];
};

bool visit_frame(const platform::StackFrame& frame, void* state) {
    auto& walk = *static_cast<WalkState*>(state);
    if (frame.pc.offset == 0) return false;
    const std::string_view image = platform::module_file_name(frame.pc.offset, walk.image);
    // The frame is added before its return address is tested, so the outermost frame, whose return
    // address is 0, is still listed.
    return walk.composer.add_frame(frame, image) && frame.return_address.offset != 0;
}

// Bytes the listing may add behind the text so far, keeping room for a closing notice.
std::size_t room_left(const TextWriter& report) {
    const std::size_t end = report.capacity() < kListingAreaSize ? report.capacity() : kListingAreaSize;
    // Compared as a sum first, because the unsigned subtraction would wrap. With 1000 bytes
    // written, a 20000-byte area and the 57-byte reserve, 16384 - 1000 - 57 = 15327 remain.
    return report.size() + listing::kReserve < end ? end - report.size() - listing::kReserve : 0;
}

}  // namespace

void write_listing(TextWriter& report, const platform::FaultRecord* fault, bool verbose) {
    if (g_listing_in_progress.exchange(true)) return;
    if (verbose && fault != nullptr && fault->code != 0) {
        TextWriter dump(report.rest().first(room_left(report)));
        listing::put_register_dump(dump, fault->registers);
        report.advance(dump.size());
    }
    WalkState walk{listing::Composer(report.rest().first(room_left(report)),
                                     verbose ? listing::Form::Verbose : listing::Form::Terse),
                   {}};
    const bool started = platform::walk_stack(fault, visit_frame, &walk);
    // Must come before the notices, which would otherwise overwrite the start of the frames.
    report.advance(walk.composer.size());
    if (!started) {
        report.append(listing::kAbnormalNotice);
    } else if (walk.composer.cut()) {
        report.append(listing::kOverflowNotice);
    }
    g_listing_in_progress.store(false);
}

}  // namespace runtime
