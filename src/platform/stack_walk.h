// Walking the calling thread's stack frame by frame, and finding the module of a code address.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/fault.h"

namespace platform {

enum class AddressMode : std::uint8_t { Mode1616, Mode1632, Real, Flat };

struct FrameAddress {
    std::uint64_t offset = 0;
    std::uint16_t segment = 0;
    AddressMode mode = AddressMode::Flat;
};

// One frame as the stack walker delivers it.
struct StackFrame {
    FrameAddress pc;              // the frame's program counter
    FrameAddress return_address;  // where the frame returns to; 0 for the outermost frame
    FrameAddress frame;           // the frame's own address
    FrameAddress stack;           // the frame's stack pointer
    std::uint64_t params[4] = {}; // four words the caller left above the return address
};

// Called once per frame, innermost first; returning false stops the walk.
using FrameVisitor = bool (*)(const StackFrame& frame, void* state);

// Does the walker's and the loader's first work (the symbol support, the unwinder's tables, the
// executable's name), so that a walk made while a fault is handled finds it done. Called once
// at the start of the run; walk_stack calls it itself when it was not.
void prepare_stack_walk();

// Walks the calling thread's stack. With a fault (to be called on the faulting thread while
// its fault is being handled) the first frame is the faulting instruction's; without one the
// walk starts at the current context, so the first frames are the caller's own. False when the
// walker could not start; then no frame was visited.
bool walk_stack(const FaultRecord* fault, FrameVisitor visit, void* state);

// The file name with extension, without directory, of the module that holds `address`
// (the executable or a shared library), written into `storage`; empty when no module holds it.
// The names come from a table of the modules taken by prepare_stack_walk, so that the look-up
// needs neither the loader's lock nor the heap; a module mapped since then is named
// "(loaded later)".
std::string_view module_file_name(std::uint64_t address, std::span<char> storage);

}  // namespace platform
