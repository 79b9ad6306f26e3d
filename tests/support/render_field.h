// Runs a field renderer into a buffer with guard bytes on both sides, so a test sees the
// field and any byte written outside it.
#pragma once

#include <cstdint>
#include <string>

namespace test_support {

constexpr char kGuard = '#';

// The rendered field, or a text naming the overrun when the renderer wrote outside it.
template <typename Render>
std::string render_field(std::uint32_t width, Render render) {
    std::string buffer(std::size_t{width} + 2, kGuard);
    render(buffer.data() + 1);
    if (buffer.front() != kGuard || buffer.back() != kGuard) return "overrun: " + buffer;
    return buffer.substr(1, width);
}

}  // namespace test_support
