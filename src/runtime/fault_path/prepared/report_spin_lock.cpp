/*
 * Spins on one atomic flag, yielding and later sleeping between failed attempts, until the flag is
 * won or the attempts or pause budget run out.
 */
#include "runtime/fault_path/prepared/report_spin_lock.h"

#include <thread>

namespace runtime {

std::optional<std::chrono::milliseconds> pause_after_attempt(int attempt) {
    using std::chrono::milliseconds;
    if (attempt <= 0 || attempt % 100 != 0) return std::nullopt;
    if (attempt < 90000) return milliseconds(0);
    if (attempt <= 119999) return milliseconds(50);
    if (attempt <= 179999) return milliseconds(100);
    if (attempt < 359800) return milliseconds(5250);
    return milliseconds(250);
}

bool ReportSpinLock::acquire(Pause pause, int attempts) {
    std::chrono::milliseconds paused{0};
    for (int attempt = 1; attempt <= attempts && attempt <= kMaxAttempts; ++attempt) {
        if (!taken_.exchange(true, std::memory_order_acquire)) return true;
        if (auto length = pause_after_attempt(attempt)) {
            paused += *length;
            // Yields add 0; the 50 ms pauses start at attempt 90000, so 40 fit and attempt 94000
            // gives up at the latest.
            if (paused > kMaxTotalPause) return false;
            pause(*length);
        }
    }
    return false;
}

// Only for a caller whose acquire() returned true: the store would end another thread's hold.
void ReportSpinLock::release() { taken_.store(false, std::memory_order_release); }

void ReportSpinLock::pause_thread(std::chrono::milliseconds length) {
    if (length.count() == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(length);
    }
}

}  // namespace runtime
