/*
 * Judges the real values of element and connection lines by sign, finiteness and, for the cosine,
 * range, and reports what it found. The two judge methods classify each value and hand the
 * offending ones to add(), which keeps a limited list and a full total per kind in kinds_. Once
 * the lines are judged, status() and report_values_check() read those totals in the order of the
 * kinds. One line can give several findings.
 */
#include "convert/values_check.h"

#include <charconv>

#include "convert/names_check.h"
#include "runtime/report/report.h"

namespace convert {
namespace {

// Indexed by the numeric value of ValueField, so the order here must follow that enumeration.
constexpr std::string_view kFieldNames[] = {
    "volume",      "heat-exchange area", "x coordinate",   "y coordinate", "z coordinate",
    "first distance", "second distance", "interface area", "cosine",
};

// Entry i names the value in reals[i] of an element line; the judging loops use one index for both
// arrays.
constexpr ValueField kElementFields[] = {ValueField::Volume, ValueField::HeatExchangeArea, ValueField::XCoordinate,
                                         ValueField::YCoordinate, ValueField::ZCoordinate};
constexpr ValueField kConnectionFields[] = {ValueField::FirstDistance, ValueField::SecondDistance,
                                            ValueField::InterfaceArea, ValueField::Cosine};

}  // namespace

std::string_view field_name(ValueField field) { return kFieldNames[static_cast<std::size_t>(field)]; }

// The result may point into `buffer`, so it is valid only while the buffer lives and is not
// rewritten.
std::string_view value_text(double value, std::array<char, 32>& buffer) {
    switch (classify(value)) {
    case RealClass::NotFinite:
        // NaN is the one value that differs from itself; it must be caught before the sign test,
        // which would call it -Infinity.
        if (value != value) return "NaN";
        return value > 0 ? "Infinity" : "-Infinity";
    default: {
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double, such as 0.1 for 0.1. That takes at most 24 characters, so 32 are enough and the
        // error code is not looked at.
        const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
        return {buffer.data(), static_cast<std::size_t>(end - buffer.data())};
    }
    }
}

void ValuesCheck::add(ValueFinding kind, const LineValues& values, bool connection, ValueField field, double value) {
    Kind& found = kinds_[static_cast<std::size_t>(kind)];
    // Beyond kListed findings only the total grows, so the array is not overrun and the count
    // stays exact.
    if (found.total < kListed) {
        Finding& f = found.listed[found.total];
        f.number = values.integers[0];
        f.name = name_text(f.number, range_);
        // An element line has just one number, so the second number and name are filled in for
        // connections only.
        if (connection) {
            f.other_number = values.integers[1];
            f.other_name = name_text(f.other_number, range_);
        }
        f.field = field;
        f.value = value;
        f.line = values.line;
    }
    ++found.total;
}

void ValuesCheck::judge_element(const LineValues& values) {
    // A value that is not finite is that finding only, whatever its sign.
    for (std::size_t i = 0; i < 2; ++i) {
        if (classify(values.reals[i]) == RealClass::Negative) {
            add(ValueFinding::NegativeElementValue, values, false, kElementFields[i], values.reals[i]);
        }
    }
    for (std::size_t i = 0; i < 5; ++i) {
        if (classify(values.reals[i]) == RealClass::NotFinite) {
            add(ValueFinding::ElementValueNotFinite, values, false, kElementFields[i], values.reals[i]);
        }
    }
}

void ValuesCheck::judge_connection(const LineValues& values) {
    // Stops before reals[3], the cosine, which may be negative and has its own range test below.
    for (std::size_t i = 0; i < 3; ++i) {
        if (classify(values.reals[i]) == RealClass::Negative) {
            add(ValueFinding::NegativeConnectionValue, values, true, kConnectionFields[i], values.reals[i]);
        }
    }
    // One zero distance is accepted: 0 and 2.5 pass, 0 and 0 are a finding. The field and value
    // given to add() are only fillers, as the report row for this kind prints neither.
    if (classify(values.reals[0]) == RealClass::Zero && classify(values.reals[1]) == RealClass::Zero) {
        add(ValueFinding::BothDistancesZero, values, true, ValueField::FirstDistance, 0.0);
    }
    if (outside_unit_interval(values.reals[3])) {
        add(ValueFinding::CosineOutOfRange, values, true, ValueField::Cosine, values.reals[3]);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (classify(values.reals[i]) == RealClass::NotFinite) {
            add(ValueFinding::ConnectionValueNotFinite, values, true, kConnectionFields[i], values.reals[i]);
        }
    }
}

int ValuesCheck::status() const {
    // The lowest kind with a finding decides, however many findings later kinds have.
    for (std::size_t k = 0; k < kValueFindingKinds; ++k) {
        if (kinds_[k].total != 0) return kValueFindingNumbers[k];
    }
    return 0;
}

void report_values_check(const ValuesCheck& check) {
    for (std::size_t k = 0; k < kValueFindingKinds; ++k) {
        const auto kind = static_cast<ValueFinding>(k);
        const ValuesCheck::Kind& found = check.findings(kind);
        if (found.total == 0) continue;
        const std::uint64_t listed = found.total < ValuesCheck::kListed ? found.total : ValuesCheck::kListed;
        const int number = kValueFindingNumbers[k];
        for (std::size_t i = 0; i < listed; ++i) {
            const ValuesCheck::Finding& f = found.listed[i];
            const std::string_view name(f.name.data(), f.name.size());
            const std::string_view other_name(f.other_name.data(), f.other_name.size());
            const std::string_view field = field_name(f.field);
            // Declared inside the loop because `value` may view it; both last until this finding
            // has been reported.
            std::array<char, 32> buffer;
            const std::string_view value = value_text(f.value, buffer);
            const std::int64_t first{f.number};
            const std::int64_t second{f.other_number};
            const auto line = static_cast<std::int64_t>(f.line);
            // Each kind passes the values its message row takes, in order: element rows carry one
            // name and number, connection rows two of each. The cosine row leaves out the field
            // name, since the kind already implies it.
            switch (kind) {
            case ValueFinding::NegativeElementValue:
            case ValueFinding::ElementValueNotFinite:
                runtime::report_failure(number, {name, first, field, value, line});
                break;
            case ValueFinding::BothDistancesZero:
                runtime::report_failure(number, {name, other_name, first, second, line});
                break;
            case ValueFinding::CosineOutOfRange:
                runtime::report_failure(number, {name, other_name, first, second, value, line});
                break;
            case ValueFinding::NegativeConnectionValue:
            case ValueFinding::ConnectionValueNotFinite:
                runtime::report_failure(number, {name, other_name, first, second, field, value, line});
                break;
            }
        }
        // Gives the full count, which can exceed the number of rows listed above it.
        runtime::report_failure(kValueFindingTotalNumbers[k], {static_cast<std::int64_t>(found.total)});
    }
}

}  // namespace convert
