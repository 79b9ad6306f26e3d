/*
 * Each row, block or register dump is composed in a Piece first, and Composer then copies finished
 * rows and blocks into the room it was given. Two limits apply on the way: Piece::text keeps a
 * piece within kCapacity, and Composer::put keeps the listing within the room and records when it
 * was cut. The padding and number methods of Piece all write through Piece::text, so the bound is
 * checked in one place.
 */
#include "runtime/traceback_format.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace runtime::listing {
namespace {

using platform::AddressMode;
using platform::FrameAddress;
using platform::RegisterContext;
using platform::StackFrame;

std::string_view mode_name(AddressMode mode) {
    switch (mode) {
        case AddressMode::Mode1616: return "AddrMode1616";
        case AddressMode::Mode1632: return "AddrMode1632";
        case AddressMode::Real: return "AddrModeReal";
        // Flat and any value outside the enumerators both reach the return below the switch.
        case AddressMode::Flat: break;
    }
    return "AddrModeFlat";
}

// The labels of one address line of a verbose block: offset, segment, mode.
struct AddressLabels {
    std::string_view offset, segment, mode;
};

// Offsets take 16 digits and segments at least 4, so lines whose labels have equal widths align.
// Every line ends with the mode's name, whose length may vary because nothing follows it.
void address_line(Piece& piece, const AddressLabels& labels, const FrameAddress& address) {
    piece.text(labels.offset);
    piece.hex(address.offset, 16);
    piece.text(labels.segment);
    piece.hex(address.segment, 4);
    piece.text(labels.mode);
    piece.text(mode_name(address.mode));
    piece.text("\n");
}

// "label: value" cells, two blanks between cells of a line.
void cell(Piece& piece, bool first, std::string_view label, std::size_t label_width, std::uint64_t value, int digits) {
    if (!first) piece.text("  ");
    piece.left(label, label_width);
    piece.text(" ");
    piece.hex(value, digits);
}

void group_heading(Piece& piece, std::string_view name) {
    piece.text("Exception Context:  Processor ");
    piece.text(name);
    piece.text("\n\n");
}

void control_group(Piece& piece, const RegisterContext& r) {
    group_heading(piece, "Control and Status Registers.");
    // hex pads to the given digits, so flags of 0x246 print as 00000246.
    cell(piece, true, "EFlags:", 7, r.flags, 8);
    cell(piece, false, "SegCs:", 6, r.cs, 8);
    cell(piece, false, "SegSs:", 6, r.ss, 8);
    piece.text("\n");
    cell(piece, true, "Rip:", 4, r.rip, 16);
    cell(piece, false, "Rsp:", 4, r.rsp, 16);
    cell(piece, false, "Rbp:", 4, r.rbp, 16);
    piece.text("\n\n");
}

void integer_group(Piece& piece, const RegisterContext& r) {
    // Paired with r.integer by index, so a change in the order of either one must be made in both,
    // or values appear under the wrong register.
    static constexpr std::string_view kNames[RegisterContext::kIntegerCount] = {
        "Rax:", "Rbx:", "Rcx:", "Rdx:", "Rsi:", "Rdi:", "R8:",  "R9:",
        "R10:", "R11:", "R12:", "R13:", "R14:", "R15:",
    };
    group_heading(piece, "Integer Registers.");
    for (int i = 0; i < RegisterContext::kIntegerCount; ++i) {
        cell(piece, i % 3 == 0, kNames[i], 4, r.integer[i], 16);
        // A line ends after every third cell and after the last one. With 14 registers the cell at
        // index 13 is the second of its line, and only the second condition closes that line.
        if (i % 3 == 2 || i + 1 == RegisterContext::kIntegerCount) piece.text("\n");
    }
    piece.text("\n");
}

void segment_group(Piece& piece, const RegisterContext& r) {
    group_heading(piece, "Segment Registers.");
    cell(piece, true, "SegDs:", 6, r.ds, 8);
    cell(piece, false, "SegEs:", 6, r.es, 8);
    cell(piece, false, "SegFs:", 6, r.fs, 8);
    cell(piece, false, "SegGs:", 6, r.gs, 8);
    piece.text("\n\n");
}

void vector_group(Piece& piece, const RegisterContext& r) {
    group_heading(piece, "XMM Registers.");
    for (int i = 0; i < 16; ++i) {
        // Registers go two to a line: an even index opens the line, an odd one adds the blanks
        // before it and the line feed after it, so 16 registers fill eight lines.
        if (i % 2 != 0) piece.text("  ");
        piece.text("Xmm");
        piece.decimal(static_cast<std::uint64_t>(i));
        piece.text(i < 10 ? ":  " : ": ");  // the values line up under each other
        piece.hex(r.xmm[i].high, 16);
        piece.hex(r.xmm[i].low, 16);
        if (i % 2 != 0) piece.text("\n");
    }
    piece.text("\n");
}

}  // namespace

void Piece::text(std::string_view s) {
    // The subtraction cannot wrap, because length_ grows only by an n that was limited to the
    // space left. Once the piece is full, n is 0 and further text is dropped.
    const std::size_t n = std::min(s.size(), kCapacity - length_);
    std::memcpy(area_ + length_, s.data(), n);
    length_ += n;
}

void Piece::left(std::string_view s, std::size_t width) {
    // Cutting first ensures that s.size() is at most width, so the loop adds exactly the missing
    // blanks: "Unknown" at width 17 gets ten, and a longer string gets none.
    s = s.substr(0, width);
    text(s);
    for (std::size_t i = s.size(); i < width; ++i) text(" ");
}

void Piece::right(std::string_view s, std::size_t width) {
    s = s.substr(0, width);
    // The blanks come before the text here, so "Unknown" at width 10 has three in front of it.
    for (std::size_t i = s.size(); i < width; ++i) text(" ");
    text(s);
}

void Piece::hex(std::uint64_t value, int digits) {
    char reversed[16];
    int n = 0;
    // The lowest nibble comes out first, so the digits are collected backwards and written from
    // the end. 0x2B3 is stored as 3, B, 2 and with 8 digits becomes 000002B3; a value with more
    // digits than asked for is written in full.
    do {
        reversed[n++] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (int i = n; i < digits; ++i) text("0");
    while (n > 0) text({&reversed[--n], 1});
}

void Piece::decimal(std::uint64_t value) {
    // Enough for 18446744073709551615, the largest value, which has 20 digits.
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text({digits, static_cast<std::size_t>(end - digits)});
}

std::string_view terse_header() {
    // "%-19.19s%-18.18s%-19.19s%-12.12s%-19.19s\n" filled with the column names.
    static constexpr std::string_view kHeader =
        "Image              PC                Routine            Line        Source             \n";
    // Guards the total of the five column widths, 87, plus the line feed.
    static_assert(kHeader.size() == 88);
    return kHeader;
}

// The widths follow the header: a field and its two blanks fill 19, 18, 19 and 12 columns, so
// Source starts at column 68, counted from 0. A row is thus 76 bytes long with its line feed,
// whatever the image name.
Piece terse_row(const StackFrame& frame, std::string_view image) {
    Piece row;
    row.left(image, 17);
    row.text("  ");
    row.hex(frame.pc.offset, 16);
    row.text("  ");
    row.left(kUnknown, 17);
    row.text("  ");
    row.right(kUnknown, 10);
    row.text("  ");
    row.text(kUnknown);
    row.text("\n");
    return row;
}

Piece verbose_block(std::size_t index, const StackFrame& frame, std::string_view image) {
    Piece block;
    block.text("--------- Frame # ");
    block.decimal(index);
    block.text(" ---------------------------------------\n\nImage:         ");
    // The name is not cut to a width here, so it counts in full against the piece's capacity.
    block.text(image);
    block.text("\nPC:            ");
    block.hex(frame.pc.offset, 16);
    block.text("\nRoutine name:  ");
    block.text(kUnknown);
    block.text("\nSource file:   ");
    block.text(kUnknown);
    block.text("\nLine number:   ");
    block.text(kUnknown);
    block.text("\n\nInfo from StackFrame is:\n\n");
    // All four offset labels have 17 characters and all four segment labels 20, including their
    // blanks; a reworded label needs its padding adjusted to keep the values aligned.
    address_line(block, {"PC.Offset:       ", "  PC.Segment:       ", "  PC.Mode:       "}, frame.pc);
    address_line(block, {"Return.Offset:   ", "  Return.Segment:   ", "  Return.Mode:   "}, frame.return_address);
    address_line(block, {"Frame.Offset:    ", "  Frame.Segment:    ", "  Frame.Mode:    "}, frame.frame);
    address_line(block, {"Stack.Offset:    ", "  Stack.Segment:    ", "  Stack.Mode:    "}, frame.stack);
    block.text("\nParams[0]:       ");
    block.hex(frame.params[0], 16);
    block.text("  Params[1]:   ");
    block.hex(frame.params[1], 16);
    block.text("\nParams[2]:       ");
    block.hex(frame.params[2], 16);
    block.text("  Params[3]:   ");
    block.hex(frame.params[3], 16);
    block.text("\n\n");
    return block;
}

Piece register_dump(const RegisterContext& registers) {
    Piece dump;
    dump.text("\nHex Dump Of Exception Record Context Information:\n\n");
    // The flags tell which register groups the context holds. A group that is left out takes its
    // heading and closing blank line with it.
    if (registers.has_control) control_group(dump, registers);
    if (registers.has_integer) integer_group(dump, registers);
    if (registers.has_segments) segment_group(dump, registers);
    vector_group(dump, registers);
    dump.text("\n");
    return dump;
}

bool Composer::add_frame(const StackFrame& frame, std::string_view image) {
    if (cut_) return false;
    // If the header itself is cut, no frame is composed and frames_ stays 0; cut_ then keeps a
    // later call from writing the header again.
    if (frames_ == 0 && !put(form_ == Form::Terse ? terse_header() : kVerboseHeading)) return false;
    // frames_ is read before it is incremented, so the first block carries number 0.
    const Piece piece = form_ == Form::Terse ? terse_row(frame, image) : verbose_block(frames_, frame, image);
    ++frames_;
    return put(piece.view());
}

bool Composer::put(std::string_view piece) {
    // used_ never passes the room's size, so the difference cannot wrap. With a room of 100 bytes
    // and the 88-byte header in it, a 76-byte row gives its first 12 bytes and sets cut_.
    const std::size_t n = std::min(piece.size(), room_.size() - used_);
    if (n != 0) std::memcpy(room_.data() + used_, piece.data(), n);
    used_ += n;
    // A plain assignment is enough, because add_frame makes no further put once one has been cut.
    cut_ = n < piece.size();
    return !cut_;
}

}  // namespace runtime::listing
