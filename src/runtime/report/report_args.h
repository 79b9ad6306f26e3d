// What a report is given: the unit it is about and the arguments of its template.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "platform/files.h"

namespace runtime {

// What a report about a unit shows of it: its number, the file name it recorded and the
// platform error code it saved (shown ahead of the report, then reset to 0).
struct UnitRef {
    int number = 0;
    std::string_view file_name;
    platform::ErrorCode* saved_error = nullptr;
};

// One template argument: a number for %d %i %ld %lx, a text for %s.
using ReportArg = std::variant<std::int64_t, std::string_view>;

}  // namespace runtime
