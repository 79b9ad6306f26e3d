#include "runtime/traceback/traceback.h"

#include <atomic>
#include <cstdint>

#include "platform/process.h"
#include "platform/stack_walk.h"
#include "runtime/traceback/traceback_format.h"

namespace runtime {
namespace {

// The thread whose listing is being composed, or 0: the walker's state (on Windows the
// system's symbol support) serves one listing at a time. A thread id rather than a
// thread_local flag, which MinGW makes from the heap at a thread's first use.
std::atomic<std::uint64_t> g_listing_thread{0};

// How long a listing waits for another thread's to end: far longer than a walk takes. A
// thread that faulted while it listed never ends its listing; it is passed over when this is up.
constexpr int kWaitForOtherListingMs = 1000;

// False when this thread is listing already (a fault met meanwhile lists nothing more) or
// another thread's listing did not end in time.
bool take_walker(std::uint64_t self) {
    for (int waited = 0;; ++waited) {
        std::uint64_t holder = 0;
        if (g_listing_thread.compare_exchange_strong(holder, self, std::memory_order_acquire)) return true;
        if (holder == self || waited >= kWaitForOtherListingMs) return false;
        platform::sleep_milliseconds(1);
    }
}

struct WalkState {
    listing::Composer composer;
    char image[256];
};

bool visit_frame(const platform::StackFrame& frame, void* state) {
    auto& walk = *static_cast<WalkState*>(state);
    if (frame.pc.offset == 0) return false;
    const std::string_view image = platform::module_file_name(frame.pc.offset, walk.image);
    return walk.composer.add_frame(frame, image) && frame.return_address.offset != 0;
}

// Bytes the listing may add behind the text so far, keeping room for a closing notice.
std::size_t room_left(const TextWriter& report) {
    const std::size_t end = report.capacity() < kListingAreaSize ? report.capacity() : kListingAreaSize;
    return report.size() + listing::kReserve < end ? end - report.size() - listing::kReserve : 0;
}

}  // namespace

void write_listing(TextWriter& report, const platform::FaultRecord* fault, bool verbose) {
    if (!take_walker(platform::current_thread_id())) return;
    if (verbose && fault != nullptr && fault->code != 0) {
        TextWriter dump(report.rest().first(room_left(report)));
        listing::put_register_dump(dump, fault->registers);
        report.advance(dump.size());
    }
    WalkState walk{listing::Composer(report.rest().first(room_left(report)),
                                     verbose ? listing::Form::Verbose : listing::Form::Terse),
                   {}};
    const bool started = platform::walk_stack(fault, visit_frame, &walk);
    report.advance(walk.composer.size());
    if (!started) {
        report.append(listing::kAbnormalNotice);
    } else if (walk.composer.cut()) {
        report.append(listing::kOverflowNotice);
    }
    g_listing_thread.store(0, std::memory_order_release);
}

}  // namespace runtime
