#include "runtime/unit_table.h"

#include <new>
#include <thread>

namespace runtime {

Unit* UnitTable::find_or_create(int number) {
    if (ending_.load()) std::this_thread::sleep_for(kEndElsewhereWait);
    std::lock_guard guard(lock_);
    try {
        auto& entry = entries_[number];
        if (!entry) {
            entry = std::make_unique<Unit>();
            entry->number = number;
            entry->io.number = number;
        }
        return entry.get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

UnitTable& unit_table() {
    static UnitTable* const table = new UnitTable;
    return *table;
}

}  // namespace runtime
