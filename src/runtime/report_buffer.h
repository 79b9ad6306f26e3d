// The working area of one report: the report line and the call-stack listing behind it.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace runtime {

struct ReportBuffer {
    static constexpr std::size_t kFullSize = 16384;

    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;  // kFullSize, or the exact size of a fallback area
    std::size_t length = 0;

    std::string_view text() const { return {data.get(), length}; }
    bool full() const { return capacity == kFullSize; }
    std::size_t room() const { return capacity - length; }

    // Appends as much of `bytes` as fits; returns how many bytes were taken.
    std::size_t append(std::string_view bytes);
};

}  // namespace runtime
