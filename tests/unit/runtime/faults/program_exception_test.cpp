// The report number of each exception code.
#include <gtest/gtest.h>

#include "runtime/faults/program_exception.h"

namespace {

namespace code = platform::fault_code;

// The upper half of a code, which holds its severity and origin bits, plays no part: 0x40000005
// ends in 0005 like an access violation and gets the same 157. 0xE06D7363 ends in 7363, which has
// no row, and falls to 172.
TEST(ExceptionReportNumber, FollowsTheLowSixteenBitsOfTheCode) {
    struct Case {
        std::uint32_t code;
        int number;
    };
    // Several codes may share a number, as the three with 65 do, so a number cannot be turned back
    // into its code.
    const Case cases[] = {
        {code::kAccessViolation, 157},
        {code::kDatatypeMisalignment, 158},
        {code::kBreakpoint, 159},
        {code::kSingleStep, 160},
        {code::kArrayBoundsExceeded, 161},
        {code::kFloatDenormalOperand, 162},
        {code::kFloatStackCheck, 163},
        {code::kIntegerDivideByZero, 164},
        {code::kIntegerOverflow, 165},
        {code::kPrivilegedInstruction, 166},
        {code::kInPageError, 167},
        {code::kIllegalInstruction, 168},
        {code::kNoncontinuableException, 169},
        {code::kStackOverflow, 170},
        {code::kInvalidDisposition, 171},
        {code::kFloatDivideByZero, 73},
        {code::kFloatInexactResult, 140},
        {code::kFloatInvalidOperation, 65},
        {code::kFloatMultipleFaults, 65},
        {code::kFloatMultipleTraps, 65},
        {code::kFloatOverflow, 72},
        {code::kFloatUnderflow, 74},
        // Only the low 16 bits choose the row.
        {0x40000005, 157},
        {0x000000FD, 170},
        // Anything else is the general row.
        {0, 172},
        {0xE06D7363, 172},  // a C++ exception passing through a Windows frame
        {0xC0000409, 172},
        {0x80000001, 172},
    };
    for (const Case& c : cases) {
        // std::hex changes only the code in the message; the two compared numbers are still
        // printed in decimal.
        EXPECT_EQ(runtime::exception_report_number(c.code), c.number) << std::hex << c.code;
    }
}

}  // namespace
