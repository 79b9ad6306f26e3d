#include "runtime/report/exception_context.h"

#include <atomic>

namespace runtime {
namespace {

// The context lives in static storage: creating it cannot fail, and a thread that still holds
// the pointer after the release touches valid memory.
ExceptionContext the_context;
std::atomic<ExceptionContext*> current{nullptr};

}  // namespace

void create_exception_context() {
    the_context = ExceptionContext{};
    current.store(&the_context, std::memory_order_release);
}

void release_exception_context() { current.store(nullptr, std::memory_order_release); }

ExceptionContext* exception_context() { return current.load(std::memory_order_acquire); }

const ExceptionContext* exception_report_context(ExceptionContext& copy, const platform::FaultRecord& fault,
                                                 bool hand_on) {
    const ExceptionContext* context = exception_context();
    if (context == nullptr) return nullptr;
    copy = *context;
    copy.fault = &fault;
    copy.hand_on_to_debugger = hand_on;
    return &copy;
}

}  // namespace runtime
