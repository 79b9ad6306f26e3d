/*
 * Keeps an append-only list of address ranges in static storage and answers lookups by scanning it
 * from the front. Nothing here synchronizes, so adding must be finished before another thread
 * looks up.
 */
#include "platform/module_table.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace platform::module_table {
namespace {

struct Module {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    // Names have no terminator: after "a.so" the next one starts at 4, and only its length ends
    // it.
    std::uint32_t name_at = 0;  // in Table::names
    std::uint32_t name_length = 0;
};

// The whole table in one fixed object: the modules in the order added, their names packed.
struct Table {
    static constexpr std::size_t kNameRoom = 64 * 1024;
    Module modules[kCapacity];
    char names[kNameRoom] = {};
    std::size_t count = 0;
    std::size_t names_used = 0;
};

constinit Table g_table;

}  // namespace

bool add(std::uintptr_t start, std::uintptr_t end, std::string_view name) {
    Table& t = g_table;
    // Both limits are tested before any write, so a refused module leaves the table unchanged.
    if (t.count == kCapacity || t.names_used + name.size() > Table::kNameRoom) return false;
    std::memcpy(t.names + t.names_used, name.data(), name.size());
    t.modules[t.count++] = {start, end, static_cast<std::uint32_t>(t.names_used), static_cast<std::uint32_t>(name.size())};
    t.names_used += name.size();
    return true;
}

std::optional<std::string_view> name_at(std::uint64_t address) {
    const Table& t = g_table;
    for (std::size_t i = 0; i < t.count; ++i) {
        const Module& module = t.modules[i];
        // An address shared by adjoining modules belongs to the upper one; where ranges overlap,
        // the first added wins.
        if (address >= module.start && address < module.end) return std::string_view(t.names + module.name_at, module.name_length);
    }
    return std::nullopt;
}

std::string_view copy(std::string_view name, std::span<char> storage) {
    // A cut name gets no terminator or mark.
    const std::size_t copied = std::min(name.size(), storage.size());
    std::memcpy(storage.data(), name.data(), copied);
    return {storage.data(), copied};
}

}  // namespace platform::module_table
