/*
 * Takes a run's exception context through creation, use in reports, release and a second creation.
 * There is one current context, reached through exception_context(). exception_report_context
 * fills a copy owned by the caller and marks it with the fault, and the current context keeps its
 * own marks.
 */
#include "runtime/report/exception_context.h"

#include <gtest/gtest.h>

namespace {

TEST(ExceptionContext, LivesFromCreationToReleaseAndIsCopiedIntoExceptionReports) {
    runtime::create_exception_context();
    runtime::ExceptionContext* context = runtime::exception_context();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->fault, nullptr);
    EXPECT_FALSE(context->hand_on_to_debugger);

    platform::FaultRecord fault{0xC00000FDu, 0x1234, nullptr};
    runtime::ExceptionContext copy;
    const runtime::ExceptionContext* marked = runtime::exception_report_context(copy, fault, /*hand_on=*/true);
    ASSERT_EQ(marked, &copy);
    // The copy points at the caller's fault record, so the record must live as long as the copy is
    // used.
    EXPECT_EQ(marked->fault, &fault);
    EXPECT_TRUE(marked->hand_on_to_debugger);
    // The run's own context stays unmarked: a report on another thread lists its own stack.
    EXPECT_EQ(context->fault, nullptr);
    EXPECT_FALSE(context->hand_on_to_debugger);

    // A mark set on the current context shows up in copies made afterwards.
    context->passed_to_debugger = true;
    runtime::ExceptionContext second;
    EXPECT_TRUE(runtime::exception_report_context(second, fault, false)->passed_to_debugger);

    runtime::release_exception_context();
    EXPECT_EQ(runtime::exception_context(), nullptr);
    runtime::ExceptionContext late;
    EXPECT_EQ(runtime::exception_report_context(late, fault, true), nullptr);  // no listing once released

    // A new run's context starts clean.
    runtime::create_exception_context();
    ASSERT_NE(runtime::exception_context(), nullptr);
    EXPECT_FALSE(runtime::exception_context()->passed_to_debugger);
    // Leaves no context behind for tests that run later in the same process.
    runtime::release_exception_context();
}

}  // namespace
