// The texts of the call-stack listing: frame data in, exact bytes out. Lines end with a line
// feed alone; the report machinery puts a carriage return before each one when it emits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/fault.h"
#include "platform/stack_walk.h"
#include "runtime/traceback/text_writer.h"

namespace runtime::listing {

inline constexpr std::string_view kOverflowNotice = "\nStack trace buffer overflow; further frames not shown.\n";
inline constexpr std::string_view kAbnormalNotice = "\nStack trace terminated abnormally.\n";
inline constexpr std::string_view kVerboseHeading = "\n\nTraceback symbolic or hex stack dump follows:\n\n";
// What the frames leave free at the end of a report: the longer notice and one byte.
inline constexpr std::size_t kReserve = kOverflowNotice.size() + 1;
// The routine, line and source of a frame that no correlation data covers.
inline constexpr std::string_view kUnknown = "Unknown";

// One piece of the listing (a row, a block, the register dump) in an area of its own.
inline constexpr std::size_t kPieceCapacity = 4096;
using Piece = FixedText<kPieceCapacity>;

// The terse form's column header, 88 characters with its line feed.
std::string_view terse_header();
// "%-17.17s  %16.16I64X  %-17.17s  %10.10s  %s\n" with image, PC and "Unknown" three times.
Piece terse_row(const platform::StackFrame& frame, std::string_view image);
// The verbose form's block of frame number `index` (counted from 0).
Piece verbose_block(std::size_t index, const platform::StackFrame& frame, std::string_view image);
// The register dump that opens a verbose listing of a program exception: the groups the saved
// context holds, and always the XMM group.
Piece register_dump(const platform::RegisterContext& registers);

// The same texts written straight into `out`, cut where its area ends.
void put_terse_row(TextWriter& out, const platform::StackFrame& frame, std::string_view image);
void put_verbose_block(TextWriter& out, std::size_t index, const platform::StackFrame& frame, std::string_view image);
void put_register_dump(TextWriter& out, const platform::RegisterContext& registers);

enum class Form { Terse, Verbose };

// Lays frames into the room a report has left: the form's header before the first frame,
// then one row or block per frame. The piece that does not fit is cut at the end of the room.
class Composer {
public:
    Composer(std::span<char> room, Form form) : out_(room), form_(form) {}

    // False when the frame did not fit whole: it was cut and the room is used up.
    bool add_frame(const platform::StackFrame& frame, std::string_view image);

    std::size_t size() const { return out_.size(); }
    bool cut() const { return out_.cut(); }

private:
    TextWriter out_;
    Form form_;
    std::size_t frames_ = 0;
};

}  // namespace runtime::listing
