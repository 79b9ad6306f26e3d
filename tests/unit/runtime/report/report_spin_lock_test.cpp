#include "runtime/fault_path/prepared/report_spin_lock.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

TEST(ReportSpinLock, PausesEveryHundredthAttemptLongerAsAttemptsFail) {
    struct Case {
        int attempt;
        std::optional<milliseconds> pause;
    };
    const Case cases[] = {
        {1, std::nullopt},        {99, std::nullopt},       {100, milliseconds(0)},     {89900, milliseconds(0)},
        {89999, std::nullopt},    {90000, milliseconds(50)}, {119900, milliseconds(50)}, {120000, milliseconds(100)},
        {179900, milliseconds(100)}, {180000, milliseconds(5250)}, {359700, milliseconds(5250)},
        {359800, milliseconds(250)}, {359900, milliseconds(250)}, {359999, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(runtime::pause_after_attempt(c.attempt), c.pause) << c.attempt;
}

std::map<long, int> pauses;  // length in ms -> count, filled by the recording pause
void record_pause(milliseconds length) { ++pauses[length.count()]; }

TEST(ReportSpinLock, GivesUpAfterItsLastAttemptSoTheReportGoesAhead) {
    runtime::ReportSpinLock lock;
    ASSERT_TRUE(lock.acquire(&record_pause));
    EXPECT_TRUE(pauses.empty());  // a free lock is taken at the first attempt

    // The schedule's pauses until they would pass two seconds in all: 899 yields, then forty
    // pauses of 50 ms (the schedule alone would go on for about 2.6 hours).
    EXPECT_FALSE(lock.acquire(&record_pause));
    EXPECT_EQ(pauses, (std::map<long, int>{{0, 899}, {50, 40}}));
    long total = 0;
    for (const auto& [length, count] : pauses) total += length * count;
    EXPECT_LE(total, runtime::ReportSpinLock::kMaxTotalPause.count());

    // Fewer attempts than the budget allows: the attempts decide.
    pauses.clear();
    EXPECT_FALSE(lock.acquire(&record_pause, 20000));
    EXPECT_EQ(pauses, (std::map<long, int>{{0, 200}}));

    lock.release();
    pauses.clear();
    EXPECT_TRUE(lock.acquire(&record_pause));
    EXPECT_TRUE(pauses.empty());
    lock.release();
}

TEST(ReportSpinLock, GuardKeepsTwoThreadsApart) {
    runtime::ReportSpinLock lock;
    long counter = 0;  // deliberately not atomic: only the lock protects it
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            runtime::ReportLockGuard guard(lock);
            long seen = counter;
            counter = seen + 1;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
}

}  // namespace
