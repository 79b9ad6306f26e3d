/*
 * Keeps the run's context in the fault preparation and hands it out through an atomic pointer;
 * releasing clears the pointer and leaves the storage in place.
 */
#include "runtime/report/exception_context.h"

#include <atomic>

namespace runtime {

void create_exception_context() {
    FaultPreparation& prepared = fault_preparation();
    prepared.exception_context = ExceptionContext{};
    // Stored last, with release order, so that a thread that loads the pointer sees the reset
    // context.
    prepared.current_exception_context.store(&prepared.exception_context, std::memory_order_release);
}

void release_exception_context() {
    fault_preparation().current_exception_context.store(nullptr, std::memory_order_release);
}

ExceptionContext* exception_context() {
    return fault_preparation().current_exception_context.load(std::memory_order_acquire);
}

const ExceptionContext* exception_report_context(ExceptionContext& copy, const platform::FaultRecord& fault,
                                                 bool hand_on) {
    const ExceptionContext* context = exception_context();
    if (context == nullptr) return nullptr;
    copy = *context;
    copy.fault = &fault;
    copy.hand_on_to_debugger = hand_on;
    // Valid only as long as the caller's `copy`.
    return &copy;
}

}  // namespace runtime
