/*
 * Parks writers while their unit is being closed.
 */
#include "record_io/unit_io.h"

#include <chrono>
#include <thread>

namespace record_io {

// Polls the mark, so clearing it needs no notification.
void wait_while_closing(UnitIo& unit) {
    while (unit.close_waiting.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace record_io
