#include "runtime/end/run_end.h"

#include <atomic>
#include <cstdint>

#include "platform/process.h"

namespace runtime {
namespace {

std::atomic<int> g_exit_status{0};

// The thread that ends the run; 0 until one claims it.
std::atomic<std::uint64_t> g_ending_thread{0};

// How long a fault waits for another thread that is ending the run.
constexpr int kWaitAfterFaultMs = 3000;
constexpr int kWaitStepMs = 10;

// True when the calling thread holds the claim now, false when another thread holds it.
bool try_claim() {
    const std::uint64_t self = platform::current_thread_id();
    std::uint64_t holder = 0;
    return g_ending_thread.compare_exchange_strong(holder, self) || holder == self;
}

}  // namespace

void record_exit_status(int status) { g_exit_status.store(status); }

int recorded_exit_status() { return g_exit_status.load(); }

void claim_run_end() {
    if (!try_claim()) platform::wait_for_process_end();
}

void claim_run_end_within_bound() {
    for (int waited = 0; !try_claim(); waited += kWaitStepMs) {
        if (waited >= kWaitAfterFaultMs) return;
        platform::sleep_milliseconds(kWaitStepMs);
    }
}

bool claim_run_end_if_unclaimed() {
    std::uint64_t holder = 0;
    return g_ending_thread.compare_exchange_strong(holder, platform::current_thread_id());
}

bool run_end_claimed_elsewhere() {
    const std::uint64_t holder = g_ending_thread.load();
    return holder != 0 && holder != platform::current_thread_id();
}

void take_over_run_end() { g_ending_thread.store(platform::current_thread_id()); }

void exit_run(int status) {
    claim_run_end();
    platform::exit_process(status);
}

void exit_run_now(int status) {
    claim_run_end_within_bound();
    platform::end_process_now(status);
}

}  // namespace runtime
