// The process entry: start the run, convert inside the exception frame, end the run.
#include "convert/run_conversion.h"
#include "runtime/run.h"

int main() {
    runtime::start_run();
    runtime::run_in_exception_frame(convert::run_conversion);
    return runtime::end_run();
}
