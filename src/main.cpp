// The process entry: start the run, convert inside the exception frame, end the run.
#include <new>
#include <optional>

#include "convert/run_conversion.h"
#include "record_io/failure_numbers.h"
#include "runtime/command_line.h"
#include "runtime/end/run_end.h"
#include "runtime/faults/exception_frame.h"
#include "runtime/report/report.h"
#include "runtime/run.h"

int main(int argc, char** argv) {
    // Asked how it is used or which version it is: answered before the run begins, so that
    // neither file is touched and no unit is connected. The words as the C runtime gives them
    // need no memory; the run keeps the command line as the platform splits it.
    if (const std::optional<int> answered = runtime::answer_command_line(argc, argv)) return *answered;
    try {
        runtime::start_run();
    } catch (const std::bad_alloc&) {
        runtime::fail_run(failure::kNoMemory);  // no memory for the run's own tables
    }
    runtime::run_in_exception_frame(convert::run_conversion);
    // Through the run's once-only end, which a console event ending the run at the same
    // moment also takes, so that only one of them runs the exit routines.
    runtime::exit_run(runtime::end_run());
}
