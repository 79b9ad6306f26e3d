// Placeholder: replaced by the real implementation.
#include "runtime/exception_context.h"
#include <cstdlib>

namespace runtime {
void create_exception_context() { std::abort(); }
void release_exception_context() { std::abort(); }
ExceptionContext* exception_context() { std::abort(); }
}
