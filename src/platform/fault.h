// A processor fault or platform exception, as the report machinery sees it.
#pragma once

#include <cstdint>

namespace platform {

struct FaultRecord {
    // Exception code in the Windows numbering (0xC0000005 access violation, ...), which both
    // backends use so that one table maps codes to report numbers.
    std::uint32_t code = 0;
    std::uintptr_t address = 0;      // the faulting instruction
    const void* context = nullptr;   // the backend's saved register context
};

}  // namespace platform
