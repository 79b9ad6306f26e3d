// A text written into a fixed area: every report, its call-stack listing and the register dump
// are composed this way, so that a report made while a fault is handled needs no memory of its
// own. What does not fit is cut at the end of the area, and the writer remembers the cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace runtime {

class TextWriter {
public:
    TextWriter() = default;
    explicit TextWriter(std::span<char> area) : area_(area) {}

    // Appends as much of `bytes` as fits; returns how many bytes were taken.
    std::size_t append(std::string_view bytes);
    // printf's %-W.Ws: cut to `width`, padded with blanks on the right.
    void left(std::string_view s, std::size_t width);
    // printf's %W.Ws: cut to `width`, padded with blanks on the left.
    void right(std::string_view s, std::size_t width);
    // printf's %D.DX: upper-case hexadecimal, zero-padded to at least `digits`.
    void hex(std::uint64_t value, int digits);
    void decimal(std::uint64_t value);
    // Another name of append, for the composing code.
    void text(std::string_view s) { append(s); }

    std::string_view view() const { return {area_.data(), length_}; }
    std::size_t size() const { return length_; }
    std::size_t capacity() const { return area_.size(); }
    std::size_t room() const { return area_.size() - length_; }
    bool cut() const { return cut_; }
    // The free part of the area, for a writer that fills it (see advance).
    std::span<char> rest() const { return area_.subspan(length_); }
    // Counts `count` bytes written into rest() by another writer.
    void advance(std::size_t count) { length_ += count < room() ? count : room(); }

private:
    std::span<char> area_;
    std::size_t length_ = 0;
    bool cut_ = false;
};

// A writer with its own area of N bytes (on the stack, say).
template <std::size_t N>
class FixedText : public TextWriter {
public:
    FixedText() : TextWriter(std::span<char>(storage_, N)) {}
    FixedText(const FixedText& other) : FixedText() { append(other.view()); }
    FixedText& operator=(const FixedText&) = delete;

private:
    char storage_[N];
};

// Puts a CR before every LF of the first `length` bytes of `area` that has none, in place; the
// area must have room for the CRs behind the text (twice the text is always enough). Returns
// the text as it now stands.
std::string_view crlf_in_place(std::span<char> area, std::size_t length);

// The number of CRs crlf_in_place adds to `text`.
std::size_t missing_crs(std::string_view text);

}  // namespace runtime
