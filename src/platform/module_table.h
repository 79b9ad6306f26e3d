// The table of the modules a process had at the start of the run, for the stack walkers of
// both backends: where each module lies and its file name, in fixed storage. Filled once while
// the walk is prepared; a listing made while a fault is handled reads it without the loader's
// lock or the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace platform::module_table {

// The most modules the table holds.
inline constexpr std::size_t kCapacity = 1024;

// What the image column shows for a frame in a module mapped after the table was taken.
inline constexpr std::string_view kLoadedLater = "(loaded later)";

// Adds the module that spans [start, end) with the file name `name`; false when the table has
// no room left for it.
bool add(std::uintptr_t start, std::uintptr_t end, std::string_view name);

// The file name of the module of the table that holds `address`; none when no module does.
std::optional<std::string_view> name_at(std::uint64_t address);

// `name` copied into `storage`, cut to its size.
std::string_view copy(std::string_view name, std::span<char> storage);

}  // namespace platform::module_table
