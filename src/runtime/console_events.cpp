// Placeholder: replaced by the real implementation.
#include "runtime/console_events.h"
#include <cstdlib>

namespace runtime {
// No console events are handled yet.
void install_console_event_handler() {}
}
