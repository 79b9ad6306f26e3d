/*
 * Checks that a context exists only between create and release, and that a report scope marks it
 * just for the scope's lifetime.
 */
#include "runtime/exception_context.h"

#include <gtest/gtest.h>

namespace {

TEST(ExceptionContext, LivesFromCreationToReleaseAndMarksExceptionReports) {
    runtime::create_exception_context();
    runtime::ExceptionContext* context = runtime::exception_context();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->fault, nullptr);
    EXPECT_FALSE(context->hand_on_to_debugger);

    platform::FaultRecord fault{0xC00000FDu, 0x1234, nullptr};
    {
        runtime::ExceptionReportScope scope(fault, /*hand_on=*/true);
        // The context holds the address of the caller's record, not a copy, so the record must
        // outlive the scope.
        EXPECT_EQ(context->fault, &fault);
        EXPECT_TRUE(context->hand_on_to_debugger);
    }
    EXPECT_EQ(context->fault, nullptr);
    EXPECT_FALSE(context->hand_on_to_debugger);

    runtime::release_exception_context();
    EXPECT_EQ(runtime::exception_context(), nullptr);
    {
        runtime::ExceptionReportScope scope(fault, true);  // nothing to mark once released
        EXPECT_EQ(runtime::exception_context(), nullptr);
        // Reads through the pointer taken before the release, so the context's storage must
        // outlast it.
        EXPECT_EQ(context->fault, nullptr);
    }

    // A new run's context starts clean.
    context->handed_on = true;
    // Creation must clear the flag set just above, even if it reuses the same storage.
    runtime::create_exception_context();
    ASSERT_NE(runtime::exception_context(), nullptr);
    EXPECT_FALSE(runtime::exception_context()->handed_on);
    runtime::release_exception_context();
}

}  // namespace
