// The table of units, indexed by unit number, with one lock for the table and one per unit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <thread>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/units/units.h"

namespace runtime {

class UnitTable {
public:
    // The entry of unit `number`, created unconnected when new; nullptr when memory runs out.
    // Entries live as long as the table: a thread may be waiting on an entry's lock. Once a
    // closing that ends the process has begun, it waits for that end: the closing thread holds
    // the end of the run.
    Unit* find_or_create(int number);

    // True when a connected unit other than `asking` holds the file `identity` names.
    bool holds_file(const platform::FileIdentity& identity, const Unit* asking);

    // True when `identity` is the file of a connected unit in the fixed list (or the file its
    // name named as its connection began). No lock and no heap: a fault's report asks too.
    bool connects(const platform::FileIdentity& identity) const;

    // Notes that a unit has been used, so the next close_all has work to do.
    void note_use() { used_.store(true); }

    // Called for a unit that could not be closed; in the run it reports and never returns.
    using CloseFailure = void (*)(int number, platform::ErrorCode code);

    // Does nothing unless a unit was used since the last call. Otherwise visits the units in
    // ascending number and closes every connected one whose lock can be had without waiting.
    // With `wait_for_writes` above 0 the caller ends the process after the closing: it also
    // waits, up to that long in all, for the units held by another thread that have been
    // written to, keeps every unit it could take held, and makes later writes to the units it
    // passed over and later connections wait for the end of the process.
    void close_all(CloseFailure on_failure, std::chrono::milliseconds wait_for_writes = {});

    // close_all for the fault path: takes no lock it would wait for (the table's nor a
    // unit's), writes what the units collected, closes their handles and frees nothing. The
    // units are found in a fixed list of their own, beside the table, since the faulting
    // thread may hold the table's lock with the table half changed (a fault in the allocation
    // of a new entry).
    void close_listed_without_waiting(CloseFailure on_failure);

    // Units beyond this many are not in the fixed list: the fault path's closing passes them over.
    static constexpr std::size_t kListedUnits = 32;

private:
    // The lock of `unit`, taken at once or, while `deadline` has not passed, after the
    // thread that holds it for a write has let it go.
    static std::unique_lock<std::recursive_mutex> take_for_closing(
        Unit& unit, std::chrono::milliseconds wait_for_writes,
        std::optional<std::chrono::steady_clock::time_point>& deadline);

    std::mutex lock_;  // guards entries_
    std::map<int, std::unique_ptr<Unit>> entries_;
    std::atomic<Unit*> listed_[kListedUnits] = {};
    std::atomic<bool> used_{false};
    std::atomic<bool> ending_{false};        // a closing that ends the process has begun
};

// The run's unit table; never destroyed, so exit routines find it intact.
UnitTable& unit_table();

// Hands collected records to the file, closes the handle and releases the unit's name and
// buffers; the unit is unconnected afterwards. 0, or the first refusal met.
platform::ErrorCode close_unit(Unit& unit);

// close_unit, with a refusal reported as failure 28 (which ends the process).
void close_unit_or_fail(Unit& unit);

}  // namespace runtime
