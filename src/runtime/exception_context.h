// The run-wide exception context: created at start-up, released when the closing of units at
// the run end begins. While a program exception is reported it refers to the fault.
#pragma once

#include "platform/fault.h"

namespace runtime {

struct ExceptionContext {
    const platform::FaultRecord* fault = nullptr;  // set while an exception is being reported
    bool hand_on_to_debugger = false;              // the exception goes on to a debugger after its report
    bool handed_on = false;                        // that hand-on has happened once
};

void create_exception_context();
void release_exception_context();

// The context, or nullptr once it has been released (reports then carry no listing).
ExceptionContext* exception_context();

// Marks the reports made during its lifetime as those of the program exception `fault`; with
// `hand_on` the exception goes on to a debugger after its report. Does nothing when the
// context has been released.
class ExceptionReportScope {
public:
    ExceptionReportScope(const platform::FaultRecord& fault, bool hand_on);
    ~ExceptionReportScope();
    ExceptionReportScope(const ExceptionReportScope&) = delete;
    ExceptionReportScope& operator=(const ExceptionReportScope&) = delete;

private:
    ExceptionContext* context_;
};

}  // namespace runtime
