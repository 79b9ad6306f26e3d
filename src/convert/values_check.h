// The check of the values no simulator can use (MESHCONV_CHECK): a negative volume or
// heat-exchange area of an element; a negative distance, two zero distances or a negative
// interface area of a connection; a cosine outside [-1, 1]; a value that is not finite. Each
// value is judged as read, a subnormal as the zero the conversion's flush mode makes of it.
// Memory is the listed findings, fixed.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert/element_name.h"
#include "convert/line_queue.h"

namespace convert {

// The kinds of finding, in the order they are reported (behind the names check's); each is a
// warning row of the message catalogue, and its info row 100 above holds its total.
enum class ValueFinding : std::uint8_t {
    NegativeElementValue,
    ElementValueNotFinite,
    NegativeConnectionValue,
    BothDistancesZero,
    CosineOutOfRange,
    ConnectionValueNotFinite,
};
inline constexpr std::size_t kValueFindingKinds = 6;
inline constexpr int kValueFindingNumbers[kValueFindingKinds] = {108, 109, 110, 111, 112, 113};
inline constexpr int kValueFindingTotalNumbers[kValueFindingKinds] = {208, 209, 210, 211, 212, 213};

// The reals of an export line by their meaning: an element's R1 to R5, a connection's R1 to R4.
enum class ValueField : std::uint8_t {
    Volume,
    HeatExchangeArea,
    XCoordinate,
    YCoordinate,
    ZCoordinate,
    FirstDistance,
    SecondDistance,
    InterfaceArea,
    Cosine,
};

// The field's name in a report: "volume", "heat-exchange area", "x coordinate", ...
std::string_view field_name(ValueField field);

// What the check sees of a real, by its bits, so that the processor's mode cannot change it:
// a subnormal is a zero, as the flush mode reads it, whatever its sign.
enum class RealClass : std::uint8_t { Zero, Positive, Negative, NotFinite };

constexpr RealClass classify(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto exponent = (bits >> 52) & 0x7FF;
    if (exponent == 0) return RealClass::Zero;
    if (exponent == 0x7FF) return RealClass::NotFinite;
    return (bits >> 63) != 0 ? RealClass::Negative : RealClass::Positive;
}

// True for a finite value of magnitude above 1.
constexpr bool outside_unit_interval(double value) {
    constexpr std::uint64_t one = 0x3FF0000000000000;
    const auto magnitude = std::bit_cast<std::uint64_t>(value) & 0x7FFFFFFFFFFFFFFF;
    return magnitude > one && magnitude < 0x7FF0000000000000;
}

// The shortest text that reads back as `value`; "Infinity", "-Infinity" or "NaN" for the
// values that are not finite. The text lives in `buffer`.
std::string_view value_text(double value, std::array<char, 32>& buffer);

class ValuesCheck {
public:
    // Findings of each kind kept for the report; the rest are only counted.
    static constexpr std::size_t kListed = 20;

    struct Finding {
        std::array<char, 5> name;
        std::array<char, 5> other_name;  // a connection: the second element's name
        std::int32_t number;
        std::int32_t other_number;       // a connection: the second element's number
        ValueField field;                // not used for BothDistancesZero
        double value;
        std::uint64_t line;              // the export line the read began on, 1-based
    };

    struct Kind {
        std::array<Finding, kListed> listed{};
        std::uint64_t total = 0;
    };

    explicit ValuesCheck(NameRange range) : range_(range) {}

    // Each element line and then each connection line, in the order of the export.
    void element(const LineValues& values) {
        if (element_suspect(values)) [[unlikely]] judge_element(values);
    }
    void connection(const LineValues& values) {
        if (connection_suspect(values)) [[unlikely]] judge_connection(values);
    }

    const Kind& findings(ValueFinding kind) const { return kinds_[static_cast<std::size_t>(kind)]; }

    // The number of the first kind found, in the order of ValueFinding; 0 when nothing was.
    int status() const;

private:
    // Quick tests that let nearly every line pass without a closer look: a line that fails
    // them has a finding.
    static bool element_suspect(const LineValues& v) {
        const auto& r = v.reals;
        return any_of(unusable_sign(r[0]), unusable_sign(r[1]), not_finite(r[2]), not_finite(r[3]), not_finite(r[4]));
    }
    static bool connection_suspect(const LineValues& v) {
        const auto& r = v.reals;
        const bool both_zero = classify(r[0]) == RealClass::Zero && classify(r[1]) == RealClass::Zero;
        const bool cosine = (std::bit_cast<std::uint64_t>(r[3]) & 0x7FFFFFFFFFFFFFFF) > 0x3FF0000000000000;
        return any_of(unusable_sign(r[0]), unusable_sign(r[1]), unusable_sign(r[2]), both_zero, cosine);
    }
    // Whether any test holds, every one of them taken: no branch per test, whose outcome the
    // data makes unpredictable.
    template <typename... Tests>
    static bool any_of(Tests... tests) {
        return (static_cast<unsigned>(tests) | ...) != 0;
    }
    // Negative or not finite (a negative zero and a subnormal are zeros).
    static bool unusable_sign(double value) {
        const RealClass c = classify(value);
        return c == RealClass::Negative || c == RealClass::NotFinite;
    }
    static bool not_finite(double value) { return classify(value) == RealClass::NotFinite; }

    void judge_element(const LineValues& values);
    void judge_connection(const LineValues& values);
    void add(ValueFinding kind, const LineValues& values, bool connection, ValueField field, double value);

    NameRange range_;
    std::array<Kind, kValueFindingKinds> kinds_{};
};

// Reports the findings on standard error as warnings, each kind's listed ones and then its
// total. Nothing on a clean mesh.
void report_values_check(const ValuesCheck& check);

}  // namespace convert
