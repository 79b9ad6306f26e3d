/*
 * Text is composed into a borrowed area of fixed size, without allocating. The padding and number
 * helpers pass their bytes to append, which limits them to the free room and records a cut. The
 * CRLF conversion is a separate step on finished text, and it sizes its result with missing_crs.
 */
#include "runtime/traceback/text_writer.h"

#include <charconv>
#include <cstring>

namespace runtime {

std::size_t TextWriter::append(std::string_view bytes) {
    const std::size_t n = bytes.size() < room() ? bytes.size() : room();
    // A default-constructed writer has a null area, and memcpy must not get a null pointer even
    // for 0 bytes.
    if (n != 0) std::memcpy(area_.data() + length_, bytes.data(), n);
    length_ += n;
    if (n < bytes.size()) cut_ = true;
    return n;
}

void TextWriter::left(std::string_view s, std::size_t width) {
    s = s.substr(0, width);
    append(s);
    for (std::size_t i = s.size(); i < width; ++i) append(" ");
}

void TextWriter::right(std::string_view s, std::size_t width) {
    s = s.substr(0, width);
    for (std::size_t i = s.size(); i < width; ++i) append(" ");
    append(s);
}

void TextWriter::hex(std::uint64_t value, int digits) {
    // 16 nibbles hold any 64-bit value. The loop runs at least once, so 0 still yields a digit;
    // 0x1A with 4 digits collects A, 1 and comes out as 001A.
    char reversed[16];
    int n = 0;
    do {
        reversed[n++] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (int i = n; i < digits; ++i) append("0");
    while (n > 0) append({&reversed[--n], 1});
}

void TextWriter::decimal(std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of space.
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    append({digits, static_cast<std::size_t>(end - digits)});
}

std::size_t missing_crs(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++count;
    }
    return count;
}

std::string_view crlf_in_place(std::span<char> area, std::size_t length) {
    const std::size_t total = length + missing_crs({area.data(), length});
    // From the back, so that every byte moves once and none is overwritten before it moved.
    std::size_t to = total;
    // For "a\nb" the total is 4: b moves to index 3, LF to 2, CR goes to 1, and a stays at 0.
    for (std::size_t from = length; from > 0;) {
        const char c = area[--from];
        area[--to] = c;
        if (c == '\n' && (from == 0 || area[from - 1] != '\r')) area[--to] = '\r';
    }
    return {area.data(), total};
}

}  // namespace runtime
