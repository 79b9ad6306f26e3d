/*
 * Frame and register data become the listing's exact text here, without printf. The put_ functions
 * write into any TextWriter, and the functions returning a Piece wrap them around an area of their
 * own. Composer calls the put_ functions directly on its room, so the start of a frame that does
 * not fit remains there, and the writer's cut flag stops the listing.
 */
#include "runtime/traceback/traceback_format.h"

#include <algorithm>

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
        // Flat leaves the switch to share the final return with any value outside the enumerators,
        // so the function has a result for every input.
        case AddressMode::Flat: break;
    }
    return "AddrModeFlat";
}

// The labels of one address line of a verbose block: offset, segment, mode.
struct AddressLabels {
    std::string_view offset, segment, mode;
};

// The segment is padded to 4 digits and the offset to 16, so a segment of 0x33 reads 0033 and the
// columns of consecutive address lines stay aligned.
void address_line(TextWriter& piece, const AddressLabels& labels, const FrameAddress& address) {
    piece.text(labels.offset);
    piece.hex(address.offset, 16);
    piece.text(labels.segment);
    piece.hex(address.segment, 4);
    piece.text(labels.mode);
    piece.text(mode_name(address.mode));
    piece.text("\n");
}

// "label: value" cells, two blanks between cells of a line.
void cell(TextWriter& piece, bool first, std::string_view label, std::size_t label_width, std::uint64_t value, int digits) {
    if (!first) piece.text("  ");
    // A label longer than label_width loses its end, so the width has to count the colon: "SegCs:"
    // needs 6.
    piece.left(label, label_width);
    piece.text(" ");
    piece.hex(value, digits);
}

void group_heading(TextWriter& piece, std::string_view name) {
    piece.text("Exception Context:  Processor ");
    piece.text(name);
    piece.text("\n\n");
}

void control_group(TextWriter& piece, const RegisterContext& r) {
    group_heading(piece, "Control and Status Registers.");
    cell(piece, true, "EFlags:", 7, r.flags, 8);
    cell(piece, false, "SegCs:", 6, r.cs, 8);
    cell(piece, false, "SegSs:", 6, r.ss, 8);
    piece.text("\n");
    cell(piece, true, "Rip:", 4, r.rip, 16);
    cell(piece, false, "Rsp:", 4, r.rsp, 16);
    cell(piece, false, "Rbp:", 4, r.rbp, 16);
    piece.text("\n\n");
}

void integer_group(TextWriter& piece, const RegisterContext& r) {
    // The order must match that of r.integer, since names and values are paired by index alone.
    static constexpr std::string_view kNames[RegisterContext::kIntegerCount] = {
        "Rax:", "Rbx:", "Rcx:", "Rdx:", "Rsi:", "Rdi:", "R8:",  "R9:",
        "R10:", "R11:", "R12:", "R13:", "R14:", "R15:",
    };
    group_heading(piece, "Integer Registers.");
    for (int i = 0; i < RegisterContext::kIntegerCount; ++i) {
        cell(piece, i % 3 == 0, kNames[i], 4, r.integer[i], 16);
        // The second condition ends a last line that is not full: with 14 registers, four lines
        // hold three cells and the fifth holds two.
        if (i % 3 == 2 || i + 1 == RegisterContext::kIntegerCount) piece.text("\n");
    }
    piece.text("\n");
}

void segment_group(TextWriter& piece, const RegisterContext& r) {
    group_heading(piece, "Segment Registers.");
    cell(piece, true, "SegDs:", 6, r.ds, 8);
    cell(piece, false, "SegEs:", 6, r.es, 8);
    cell(piece, false, "SegFs:", 6, r.fs, 8);
    cell(piece, false, "SegGs:", 6, r.gs, 8);
    piece.text("\n\n");
}

void vector_group(TextWriter& piece, const RegisterContext& r) {
    group_heading(piece, "XMM Registers.");
    for (int i = 0; i < 16; ++i) {
        if (i % 2 != 0) piece.text("  ");
        piece.text("Xmm");
        piece.decimal(static_cast<std::uint64_t>(i));
        piece.text(i < 10 ? ":  " : ": ");  // the values line up under each other
        // The high half goes first and no blank separates the halves, so the 32 digits read as one
        // 128-bit number. High 1 and low 2 print as 00000000000000010000000000000002.
        piece.hex(r.xmm[i].high, 16);
        piece.hex(r.xmm[i].low, 16);
        if (i % 2 != 0) piece.text("\n");
    }
    piece.text("\n");
}

}  // namespace

std::string_view terse_header() {
    // "%-19.19s%-18.18s%-19.19s%-12.12s%-19.19s\n" filled with the column names.
    static constexpr std::string_view kHeader =
        "Image              PC                Routine            Line        Source             \n";
    // The columns take 19 + 18 + 19 + 12 + 19 = 87 characters and the line feed one more; an edit
    // that changes the length stops the build.
    static_assert(kHeader.size() == 88);
    return kHeader;
}

Piece terse_row(const StackFrame& frame, std::string_view image) {
    // Should the return make a copy, FixedText's copy constructor appends the text to the new
    // object's own storage, so the result never refers to this local area.
    Piece row;
    put_terse_row(row, frame, image);
    return row;
}

// Each field and the two blanks after it fill one header column: 17 + 2 = 19, 16 + 2 = 18, 17 + 2
// = 19 and 10 + 2 = 12. An image name of 20 characters loses its last three, which keeps the PC in
// its place.
void put_terse_row(TextWriter& row, const StackFrame& frame, std::string_view image) {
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
}

Piece verbose_block(std::size_t index, const StackFrame& frame, std::string_view image) {
    Piece block;
    put_verbose_block(block, index, frame, image);
    return block;
}

// Unlike in a terse row, the image name is written whole, so the length of a block varies with it.
void put_verbose_block(TextWriter& block, std::size_t index, const StackFrame& frame, std::string_view image) {
    block.text("--------- Frame # ");
    block.decimal(index);
    block.text(" ---------------------------------------\n\nImage:         ");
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
    // The offset labels are padded to 17 characters and the segment labels to 20, so the values of
    // the four lines stand under each other. The Params labels that open a line are 17 wide as
    // well.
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
}

Piece register_dump(const RegisterContext& registers) {
    Piece dump;
    put_register_dump(dump, registers);
    return dump;
}

void put_register_dump(TextWriter& dump, const RegisterContext& registers) {
    dump.text("\nHex Dump Of Exception Record Context Information:\n\n");
    // Each group ends with its own blank line, so one that is skipped leaves neither a heading nor
    // a gap.
    if (registers.has_control) control_group(dump, registers);
    if (registers.has_integer) integer_group(dump, registers);
    if (registers.has_segments) segment_group(dump, registers);
    vector_group(dump, registers);
    dump.text("\n");
}

bool Composer::add_frame(const StackFrame& frame, std::string_view image) {
    // After a cut the room is full and nothing more could be added.
    if (out_.cut()) return false;
    // Written with the first frame and not in the constructor, so a walk that delivers no frame
    // leaves no header without rows.
    if (frames_ == 0) out_.append(form_ == Form::Terse ? terse_header() : kVerboseHeading);
    if (out_.cut()) return false;
    if (form_ == Form::Terse) {
        put_terse_row(out_, frame, image);
    } else {
        // frames_ is still the number of frames before this one, which makes it the index counted
        // from 0.
        put_verbose_block(out_, frames_, frame, image);
    }
    ++frames_;
    return !out_.cut();
}

}  // namespace runtime::listing
