// The lock that serialises the once-only redirection of standard error and the writing of a
// platform-text line between the threads that can report. A bounded spin: a report is never
// held up for good by a thread that took the lock and cannot give it back.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>

namespace runtime {

class ReportSpinLock {
public:
    static constexpr int kMaxAttempts = 359999;
    // The pauses of one acquire add up to at most this much: a holder that never gives the lock
    // back (a report blocked on a standard error nobody reads) holds the others up for two
    // seconds, not for the hours the longest pauses of the schedule would add up to.
    static constexpr std::chrono::milliseconds kMaxTotalPause{2000};
    using Pause = void (*)(std::chrono::milliseconds);

    // Takes the lock. Gives up after `attempts` failed attempts (at most kMaxAttempts), or when
    // the next pause would take the pauses past kMaxTotalPause, and returns false: the caller
    // then goes ahead without it.
    bool acquire(Pause pause = &pause_thread, int attempts = kMaxAttempts);
    void release();

    // Sleeps for `length`; a length of 0 gives the processor to another thread.
    static void pause_thread(std::chrono::milliseconds length);

private:
    std::atomic<bool> taken_{false};
};

// The pause after failed attempt `attempt` (counted from 1): only every 100th attempt pauses,
// the longer the more attempts have failed.
std::optional<std::chrono::milliseconds> pause_after_attempt(int attempt);

// Holds the lock for its lifetime, if it could be taken.
class ReportLockGuard {
public:
    explicit ReportLockGuard(ReportSpinLock& lock, int attempts = ReportSpinLock::kMaxAttempts)
        : lock_(lock), held_(lock.acquire(&ReportSpinLock::pause_thread, attempts)) {}
    ~ReportLockGuard() {
        if (held_) lock_.release();
    }
    ReportLockGuard(const ReportLockGuard&) = delete;
    ReportLockGuard& operator=(const ReportLockGuard&) = delete;

private:
    ReportSpinLock& lock_;
    bool held_;
};

}  // namespace runtime
