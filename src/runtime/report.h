// The one entry for every failure of the run: numbered reports from the message catalogue.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <variant>

namespace runtime {

struct Unit;

// One template argument: a number for %d %i %ld %lx, a text for %s.
using ReportArg = std::variant<std::int64_t, std::string_view>;

// Reports failure `number`. With a unit, its number and file name fill "unit %d, file %s".
// A severe failure closes the units and ends the process with `number` as its exit status;
// other severities return after the report.
void report_failure(int number, Unit* unit, std::initializer_list<ReportArg> args = {});

// report_failure for a failure that must end the run: never returns.
[[noreturn]] void fail_run(int number, Unit* unit, std::initializer_list<ReportArg> args = {});

}  // namespace runtime
