/*
 * Finds or creates units by number and tells whether a file already belongs to one. A new unit
 * goes into the map, under the table's lock, and into a fixed array of atomic pointers. holds_file
 * searches the map and takes locks, while connects reads just the array and the published flags.
 */
#include "runtime/units/unit_table.h"

#include "runtime/end/run_end.h"

#include <new>
#include <vector>

namespace runtime {

Unit* UnitTable::find_or_create(int number) {
    // The thread that began this closing holds the end of the run: wait there until it ends the process.
    if (ending_.load()) claim_run_end();
    std::lock_guard guard(lock_);
    try {
        auto& entry = entries_[number];
        if (!entry) {
            entry = std::make_unique<Unit>();
            entry->io.number = number;
            for (std::atomic<Unit*>& slot : listed_) {
                // A failed exchange writes the slot's occupant into `empty`, so it must be null
                // again for each slot. With all 32 slots taken, the unit is in the map alone.
                Unit* empty = nullptr;
                if (slot.compare_exchange_strong(empty, entry.get())) break;
            }
        }
        return entry.get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool UnitTable::holds_file(const platform::FileIdentity& identity, const Unit* asking) {
    if (!identity.known) return false;
    std::vector<Unit*> units;
    {
        std::lock_guard guard(lock_);
        units.reserve(entries_.size());
        for (auto& [number, entry] : entries_) {
            if (entry.get() != asking) units.push_back(entry.get());
        }
    }
    // Each unit under its own lock, with the table's lock let go.
    for (Unit* unit : units) {
        std::lock_guard guard(unit->io.lock);
        if (unit->connected && unit->identity.same_as(identity)) return true;
    }
    return false;
}

bool UnitTable::connects(const platform::FileIdentity& identity) const {
    if (!identity.known) return false;
    for (const std::atomic<Unit*>& slot : listed_) {
        const Unit* unit = slot.load();
        if (unit == nullptr) continue;
        // The acquire load comes before the identity is read, so the published value is seen.
        // `connected` is not asked, so a closed unit's file still matches.
        if (unit->identity_published.load(std::memory_order_acquire) && unit->identity.same_as(identity)) return true;
        if (unit->named_identity_published.load(std::memory_order_acquire) && unit->named_identity.same_as(identity)) {
            return true;
        }
    }
    return false;
}

UnitTable& unit_table() {
    static UnitTable* const table = new UnitTable;
    return *table;
}

}  // namespace runtime
