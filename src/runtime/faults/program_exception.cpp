#include "runtime/faults/program_exception.h"

#include "platform/process.h"
#include "record_io/failure_numbers.h"
#include "runtime/end/run_end.h"
#include "runtime/fault_path/fault_path.h"
#include "runtime/report/exception_context.h"
#include "runtime/report/report.h"
#include "runtime/report/report_settings.h"
#include "runtime/units/units.h"

namespace runtime {
namespace {

struct ExceptionRow {
    std::uint16_t low_bits;  // of the exception code
    int number;
};

constexpr std::uint16_t low_bits(std::uint32_t code) { return static_cast<std::uint16_t>(code & 0xFFFF); }

namespace code = platform::fault_code;

constexpr ExceptionRow kExceptionRows[] = {
    {low_bits(code::kAccessViolation), 157},
    {low_bits(code::kDatatypeMisalignment), 158},
    {low_bits(code::kBreakpoint), 159},
    {low_bits(code::kSingleStep), 160},
    {low_bits(code::kArrayBoundsExceeded), 161},
    {low_bits(code::kFloatDenormalOperand), 162},
    {low_bits(code::kFloatStackCheck), 163},
    {low_bits(code::kIntegerDivideByZero), 164},
    {low_bits(code::kIntegerOverflow), 165},
    {low_bits(code::kPrivilegedInstruction), 166},
    {low_bits(code::kInPageError), 167},
    {low_bits(code::kIllegalInstruction), 168},
    {low_bits(code::kNoncontinuableException), 169},
    {low_bits(code::kStackOverflow), 170},
    {low_bits(code::kInvalidDisposition), 171},
    {low_bits(code::kFloatDivideByZero), 73},
    {low_bits(code::kFloatInexactResult), 140},
    {low_bits(code::kFloatInvalidOperation), 65},
    {low_bits(code::kFloatMultipleFaults), 65},
    {low_bits(code::kFloatMultipleTraps), 65},
    {low_bits(code::kFloatOverflow), 72},
    {low_bits(code::kFloatUnderflow), 74},
};

}  // namespace

int exception_report_number(std::uint32_t exception_code) {
    for (const ExceptionRow& row : kExceptionRows) {
        if (row.low_bits == low_bits(exception_code)) return row.number;
    }
    return failure::kOtherException;
}

platform::FaultAnswer on_program_exception(const platform::FaultRecord& fault) {
    using platform::FaultAnswer;
    // Everything here runs while the fault is handled: the settings come from the snapshot
    // taken at the start of the run, and the report takes nothing from the heap.
    const ExceptionSettings variables = read_exception_settings();
    if (variables.ignore_exceptions) return FaultAnswer::ContinueSearch;

    const bool debugger = platform::debugger_attached() || variables.debugger_assumed;
    ExceptionContext* context = exception_context();
    if (debugger) {
        // A breakpoint is the debugger's own business (it may be the trap a report raised);
        // an exception already handed on once goes on without a second report.
        if (low_bits(fault.code) == low_bits(code::kBreakpoint)) return FaultAnswer::Handled;
        if (context != nullptr && context->passed_to_debugger) return FaultAnswer::ContinueSearch;
    }

    const int number = exception_report_number(fault.code);
    if (number == failure::kOtherException) {
        const std::int64_t bits = low_bits(fault.code);
        report_program_exception(number, fault, debugger, {bits, bits});
    } else {
        report_program_exception(number, fault, debugger);
    }
    if (debugger) {
        if (context != nullptr) context->passed_to_debugger = true;
        // With only the flag and nobody attached, the platform's default handling ends the
        // process next: close the units first, so collected records reach MESH.
        if (!platform::debugger_attached()) close_units_in_fault_state();
        return FaultAnswer::ContinueSearch;
    }
    // A severe report has ended the run. After an error report the run ends here as its normal
    // end would after the abandoned conversion: the units closed with their collected records
    // written, and the row's number as exit status. Going back into the conversion's frames by
    // a jump would leave the locks they hold held and their objects half made.
    close_units_in_fault_state();
    exit_run_now(number);
}

}  // namespace runtime
