/*
 * Units are created on the first request for their number, under the table's lock, and also
 * published in listed_, whose atomic slots can be read without that lock. A null result means that
 * memory ran out.
 */
#include "runtime/unit_table.h"

#include <new>

namespace runtime {

Unit* UnitTable::find_or_create(int number) {
    std::lock_guard guard(lock_);
    try {
        auto& entry = entries_[number];
        if (!entry) {
            entry = std::make_unique<Unit>();
            entry->number = number;
            entry->io.number = number;
            for (std::atomic<Unit*>& slot : listed_) {
                // Reset for each slot, because a failed exchange stores the slot's pointer here.
                Unit* empty = nullptr;
                if (slot.compare_exchange_strong(empty, entry.get())) break;
            }
        }
        return entry.get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

UnitTable& unit_table() {
    // Never deleted, so the table stays usable while static destructors run.
    static UnitTable* const table = new UnitTable;
    return *table;
}

}  // namespace runtime
