#include "runtime/exception_context.h"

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

ExceptionReportScope::ExceptionReportScope(const platform::FaultRecord& fault, bool hand_on)
    : context_(exception_context()) {
    if (!context_) return;
    context_->fault = &fault;
    context_->hand_on_to_debugger = hand_on;
}

ExceptionReportScope::~ExceptionReportScope() {
    if (!context_) return;
    context_->fault = nullptr;
    context_->hand_on_to_debugger = false;
}

}  // namespace runtime
