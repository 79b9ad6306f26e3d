// The element names and the MESH element and connection records against names and records
// built here from their rules alone: the code characters digit by digit, the extended codes by
// walking every code in order, the records column by column from the field rules; through
// every path that writes them (rendered ahead, written in place, the layouts written as data).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "convert/element_name.h"
#include "convert/mesh_layouts.h"
#include "convert/mesh_records.h"
#include "convert/names_check.h"
#include "platform/float_control.h"
#include "record_io/write/record_writer.h"
#include "runtime/units/units.h"
#include "support/field_rules.h"
#include "support/memory_channel.h"

namespace {

using convert::LineValues;
using convert::NameRange;
using test_support::rule_exponent;
using test_support::rule_integer;

// The symbol of number k stands at index k - 1: 1 to 26 are the letters, 27 to 35 the digits '1'
// to '9'. There is no '0', because zero is written as a blank.
constexpr std::string_view kSymbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789";

// Takes 0 to 35; a number outside that would index past either end of kSymbols, so callers bound
// their digits first.
char symbol(std::int32_t number) { return number == 0 ? ' ' : kSymbols[static_cast<std::size_t>(number - 1)]; }

// Every code no standard name uses, in the order of all codes over blank and the 35 symbols
// (the first character most significant): those whose second or third character lies beyond I.
const std::vector<std::string>& free_codes() {
    // Built on the first call and kept, since rule_code looks a code up by position for every
    // extended number.
    static const std::vector<std::string> codes = [] {
        std::vector<std::string> all;
        for (std::int32_t c1 = 0; c1 < 36; ++c1) {
            for (std::int32_t c2 = 0; c2 < 36; ++c2) {
                for (std::int32_t c3 = 0; c3 < 36; ++c3) {
                    // Standard names put only blank or A to I (0 to 9) in these two places, so
                    // such a pair is already taken. That leaves 36 * 36 - 100 = 1196 codes for
                    // each first character, 43056 in all; at 100 numbers a code they cover 360000
                    // to 4665599.
                    if (c2 <= 9 && c3 <= 9) continue;
                    all.push_back({symbol(c1), symbol(c2), symbol(c3)});
                }
            }
        }
        return all;
    }();
    return codes;
}

// The code characters of N, empty when N has no name within the range.
std::string rule_code(std::int32_t n, NameRange range) {
    // 35 is the highest symbol for the ten thousands, so 35 * 10000 + 9999 is the last standard
    // number.
    if (n > 359999) {
        if (range != NameRange::Extended || n > 4665599) return {};
        // Counts blocks of a hundred from 360000 on. 360000 takes index 0, two blanks and J;
        // 4665599 takes index 43055, the last code, 999.
        return free_codes()[static_cast<std::size_t>(n / 100 - 3600)];
    }
    // Positions left unset stay blank, which is how a zero digit shows. 12345 gives ABC and leaves
    // 45 to rule_name. Negative numbers pass none of the tests below and keep three blanks.
    std::string code = "   ";
    if (n >= 10000) code[0] = symbol(n / 10000);
    // The size test must accompany the digit test: for -1234 the digit comes out as -1, which is
    // not zero, and symbol would index before its table.
    if (n >= 1000 && n / 1000 % 10 != 0) code[1] = symbol(n / 1000 % 10);
    if (n >= 100 && n / 100 % 10 != 0) code[2] = symbol(n / 100 % 10);
    return code;
}

// The remainder keeps the sign of n, so -105 puts -5 after a blank code. An empty code means there
// is no name and is passed on as an empty string.
std::string rule_name(std::int32_t n, NameRange range) {
    const std::string code = rule_code(n, range);
    return code.empty() ? code : code + rule_integer(n % 100, 2, 1);
}

std::string rule_real(double value) { return rule_exponent(value, 10, 4); }

// Name 5, blanks 10, integer 5 and six reals of 10 make 80 columns. The third real is a constant
// zero, so reals[2] lands in the fourth real field. An empty result means the element has no name
// and no record.
std::string rule_element_record(const LineValues& v, NameRange range) {
    const std::string name = rule_name(v.integers[0], range);
    if (name.empty()) return {};
    std::string record = name + std::string(10, ' ') + rule_integer(v.integers[1], 5, 1);
    for (const double r : {v.reals[0], v.reals[1], 0.0, v.reals[2], v.reals[3], v.reals[4]}) record += rule_real(r);
    return record;
}

// Two names of 5, blanks 15, integer 5 and five reals of 10 make 80 columns, the last real a
// constant zero. One nameless element is enough to leave the connection without a record.
std::string rule_connection_record(const LineValues& v, NameRange range) {
    const std::string first = rule_name(v.integers[0], range);
    const std::string second = rule_name(v.integers[1], range);
    if (first.empty() || second.empty()) return {};
    std::string record = first + second + std::string(15, ' ') + rule_integer(v.integers[2], 5, 1);
    for (const double r : {v.reals[0], v.reals[1], v.reals[2], v.reals[3], 0.0}) record += rule_real(r);
    return record;
}

// Most pairs straddle a change in the code. 362599 ends the 26 codes with two leading blanks,
// 385999 the 260 codes whose second character is at most I, and 479599 the 1196 codes with a blank
// first character. 359999 and 4665599 end the two ranges.
const std::int32_t kEdgeNumbers[] = {
    0,       1,       5,       9,       10,      99,      100,     101,     105,      110,     999,
    1000,    1099,    1234,    9999,    10000,   12345,   99999,   100000,  259999,   260000,  270000,
    350000,  359999,  360000,  360099,  360100,  362599,  362600,  385999,  386000,   479599,  479600,
    4665500, 4665599, 4665600, 9999999, -1,      -5,      -9,      -10,     -12,      -99,     -100,
    -105,    -359999, -360000, 2147483647, -2147483647 - 1,
};

TEST(ElementNameRules, EdgesAndEveryNumberOfBothRanges) {
    for (const NameRange range : {NameRange::Standard, NameRange::Extended}) {
        for (const std::int32_t n : kEdgeNumbers) {
            const auto code = convert::element_code(n, range);
            const std::string expected = rule_code(n, range);
            ASSERT_EQ(code.has_value(), !expected.empty()) << n;
            if (code) {
                ASSERT_EQ(std::string(code->data(), 3), expected) << n;
            }
            // Called for numbers without a name too, but compared only where a code exists.
            const auto text = convert::name_text(n, range);
            if (code) {
                ASSERT_EQ(std::string(text.data(), 5), rule_name(n, range)) << n;
            }
        }
    }
    // A stride of 7 is shorter than the 100 numbers that share a code, so the loop meets every
    // code several times, and it runs on past 4665599 into numbers without one.
    for (std::int32_t n = -1000; n <= 4665700; n += 7) {
        const auto code = convert::element_code(n, NameRange::Extended);
        const std::string expected = rule_code(n, NameRange::Extended);
        ASSERT_EQ(code.has_value(), !expected.empty()) << n;
        if (code) {
                ASSERT_EQ(std::string(code->data(), 3), expected) << n;
            }
    }
}

const double kReals[] = {
    0.0, -0.0, 1.0, -1.0, 0.5, 123.456, -0.000123456, 12345.0, 12355.0, 1.0635, 0.99995, 9.99995e5, -9.99995e-5,
    9.99995e99, 1e99, 1e100, -1e-99, 1e-100, 2.5e-101, 1e300, -1e-300, std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min() * 7, std::numeric_limits<double>::min(),
    std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), std::nan(""), -std::nan(""),
};
// Includes both sides of what five columns hold: 99999 and -9999 fit, 100000 and -10000 do not.
const std::int32_t kAttributes[] = {0, 1, 7, 99, 100, -1, -12, 9999, -9999, -10000, 99999, 100000,
                                    2147483647, -2147483647 - 1};

LineValues line_of(std::mt19937_64& random) {
    const auto pick = [&random](const auto& table) { return table[random() % std::size(table)]; };
    LineValues values{};
    // A quarter of the numbers are spread over 0 to 4665699, whose last hundred have no name even
    // in the extended range.
    values.integers[0] = random() % 4 == 0 ? static_cast<std::int32_t>(random() % 4665700) : pick(kEdgeNumbers);
    // The element record prints this integer in its integer column, while the connection record
    // takes it as its second element number, so it is drawn from both tables.
    values.integers[1] = random() % 2 == 0 ? pick(kEdgeNumbers) : pick(kAttributes);
    values.integers[2] = pick(kAttributes);
    for (double& r : values.reals) {
        // Raw bit patterns bring in subnormals, infinities and NaNs with arbitrary payloads; no
        // arithmetic touches them on the way.
        r = random() % 3 == 0 ? std::bit_cast<double>(static_cast<std::uint64_t>(random())) : pick(kReals);
    }
    return values;
}

// The records of `lines` written through a unit, each with its terminator: in place through
// the compiled shapes or through the layouts as data.
struct Written {
    std::string in_place;
    std::string by_layout;
};

// The records of the lines that have names (`named`), written in place through the compiled
// shapes (`convert_line`) and through `layout` as data (`with_items` hands a line's items on).
template <typename Named, typename Convert, typename WithItems>
Written write_both(const std::vector<LineValues>& lines, record_io::RecordLayout layout, Named named,
                   Convert convert_line, WithItems with_items) {
    test_support::MemoryChannel by_plan;
    test_support::MemoryChannel by_layout;
    runtime::Unit mesh;
    mesh.io.attach(nullptr, &by_plan, &by_plan);
    record_io::UnitIo layout_unit;
    layout_unit.attach(nullptr, &by_layout, &by_layout);
    for (const LineValues& values : lines) {
        // Both paths must skip the same lines for their files to be comparable. The layout path
        // also dereferences the optional from element_code, which needs a name to exist.
        if (!named(values)) continue;
        {
            // Held for one line only; the block ends its life before the next line takes the unit
            // again.
            record_io::HeldUnit held(mesh.io);
            convert_line(values, mesh, held);
        }
        with_items(values, [&](const auto&... items) {
            // Gathers the line's separate items into the array that write_records takes.
            const record_io::OutputItem general[] = {items...};
            record_io::write_records(layout_unit, layout, general);
        });
    }
    return {by_plan.file(), by_layout.file()};
}

// Whether a line has a name is decided by the rules above, not by the converter, so a converter
// that drops or adds a record shows up as a difference in the file.
Written write_elements(const std::vector<LineValues>& lines, NameRange range, const convert::layouts::MeshPlans& plans) {
    return write_both(
        lines, convert::layouts::kElementRecord,
        [&](const LineValues& values) { return !rule_element_record(values, range).empty(); },
        [&](const LineValues& values, runtime::Unit& mesh, record_io::HeldUnit& held) {
            convert::convert_element({values}, range, mesh, held, plans.element);
        },
        [&](const LineValues& values, const auto& use) {
            const convert::ElementLine line{values};
            convert::with_element_items(line, *convert::element_code(line.number(), range), use);
        });
}

Written write_connections(const std::vector<LineValues>& lines, NameRange range,
                          const convert::layouts::MeshPlans& plans) {
    return write_both(
        lines, convert::layouts::kConnectionRecord,
        [&](const LineValues& values) { return !rule_connection_record(values, range).empty(); },
        [&](const LineValues& values, runtime::Unit& mesh, record_io::HeldUnit& held) {
            convert::convert_connection({values}, range, mesh, held, plans.connection);
        },
        [&](const LineValues& values, const auto& use) {
            const convert::ConnectionLine line{values};
            convert::with_connection_items(line, *convert::element_code(line.first_number(), range),
                                           *convert::element_code(line.second_number(), range), use);
        });
}

TEST(MeshRecordRules, RecordsColumnByColumnThroughEveryPath) {
    platform::ExactSubnormals restore;
    platform::set_subnormal_flush();
    const convert::layouts::MeshPlans plans = convert::layouts::compile_mesh_plans();
    // A fixed seed, with plain remainders instead of library distributions, gives the same 5000
    // lines on every run and platform.
    std::mt19937_64 random(9001);
    std::vector<LineValues> lines;
    for (int i = 0; i < 5000; ++i) lines.push_back(line_of(random));
    for (const NameRange range : {NameRange::Standard, NameRange::Extended}) {
        std::string elements;
        std::string connections;
        for (const LineValues& values : lines) {
            const std::string element = rule_element_record(values, range);
            const std::string connection = rule_connection_record(values, range);
            if (!element.empty()) {
                ASSERT_EQ(element.size(), 80u);
            }
            if (!connection.empty()) {
                ASSERT_EQ(connection.size(), 80u);
            }
            // Longer than the 80 columns of a record. The connection is rendered over the element,
            // so each comparison reads only the length its own call returned.
            std::string out(96, '#');
            const std::size_t element_length = convert::render_element_ahead(values, range, plans.element, out);
            // For a nameless element the expected text is empty, so this also requires a returned
            // length of 0.
            ASSERT_EQ(out.substr(0, element_length), element) << "element " << values.integers[0];
            const std::size_t connection_length =
                convert::render_connection_ahead(values, range, plans.connection, out);
            ASSERT_EQ(out.substr(0, connection_length), connection)
                << "connection " << values.integers[0] << " " << values.integers[1];
            // Builds the expected file in line order with the same skipping as write_both, so the
            // comparisons below cover order and terminators as well as columns.
            if (!element.empty()) elements += element + "\r\n";
            if (!connection.empty()) connections += connection + "\r\n";
        }
        const Written written_elements = write_elements(lines, range, plans);
        EXPECT_EQ(written_elements.in_place, elements);
        EXPECT_EQ(written_elements.by_layout, elements);
        const Written written_connections = write_connections(lines, range, plans);
        EXPECT_EQ(written_connections.in_place, connections);
        EXPECT_EQ(written_connections.by_layout, connections);
    }
}

}  // namespace
