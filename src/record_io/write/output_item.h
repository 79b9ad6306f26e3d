// The values that a write renders into its layout's fields.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

namespace record_io {

// One value handed to a write.
using OutputItem = std::variant<std::int32_t, float, double, std::string_view>;

}  // namespace record_io
