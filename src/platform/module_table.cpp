/*
 * Packs module names end to end in one fixed array and finds them again by scanning the entries in
 * the order added. Nothing here locks, so adding must be over before another thread looks up.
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
    std::uint32_t name_at = 0;  // in g_names
    std::uint32_t name_length = 0;
};
constexpr std::size_t kNameRoom = 64 * 1024;
Module g_modules[kCapacity];
char g_names[kNameRoom];
std::size_t g_count = 0;
std::size_t g_names_used = 0;

}  // namespace

bool add(std::uintptr_t start, std::uintptr_t end, std::string_view name) {
    // Tested before any write, so a refusal changes nothing: with 65530 bytes used, a 6-byte name
    // fits, a 7-byte one does not.
    if (g_count == kCapacity || g_names_used + name.size() > kNameRoom) return false;
    std::memcpy(g_names + g_names_used, name.data(), name.size());
    g_modules[g_count++] = {start, end, static_cast<std::uint32_t>(g_names_used), static_cast<std::uint32_t>(name.size())};
    g_names_used += name.size();
    return true;
}

std::optional<std::string_view> name_at(std::uint64_t address) {
    for (std::size_t i = 0; i < g_count; ++i) {
        const Module& module = g_modules[i];
        // The view has no terminating zero; it stays valid because stored names are never moved or
        // overwritten.
        if (address >= module.start && address < module.end) return std::string_view(g_names + module.name_at, module.name_length);
    }
    return std::nullopt;
}

std::string_view copy(std::string_view name, std::span<char> storage) {
    const std::size_t copied = std::min(name.size(), storage.size());
    std::memcpy(storage.data(), name.data(), copied);
    // Views `storage`, so it lasts only as long as that buffer.
    return {storage.data(), copied};
}

}  // namespace platform::module_table
