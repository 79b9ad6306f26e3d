/*
 * Checks how a setting string is parsed into a record terminator for each unit number. Well-formed
 * strings must parse, and the resulting choice is then asked about units inside and outside the
 * listed ones. Ill-formed strings must give no choice at all, not a partly applied one.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "record_io/record_terminator.h"

namespace {

using record_io::RecordTerminator;
using record_io::TerminatorChoice;
constexpr auto CrLf = RecordTerminator::CrLf;
constexpr auto Lf = RecordTerminator::Lf;
constexpr auto Cr = RecordTerminator::Cr;

TEST(TerminatorChoice, Bytes) {
    EXPECT_EQ(record_io::terminator_bytes(CrLf), "\r\n");
    EXPECT_EQ(record_io::terminator_bytes(Lf), "\n");
    EXPECT_EQ(record_io::terminator_bytes(Cr), "\r");
}

struct UnitTerminator {
    int unit;
    RecordTerminator terminator;
};

struct WellFormed {
    std::optional<std::string> value;
    std::vector<UnitTerminator> units;
};

TEST(TerminatorChoice, WellFormedValues) {
    // Even numbers 2 to 128: no two are adjacent, so they cannot merge into ranges, and 64
    // separate entries must fit.
    const std::string sixty_four = [] {
        std::string list;
        for (int i = 1; i <= 64; ++i) list += (i == 1 ? "" : ",") + std::to_string(i * 2);
        return list;
    }();
    // In "CRLF;LF:1-3,7" units 1, 2, 3 and 7 get LF, while 0, 4, 6 and 8 probe just outside the
    // list. A range end too large for an int is accepted and still covers INT_MAX.
    const WellFormed cases[] = {
        {std::nullopt, {{1, CrLf}, {2, CrLf}}},
        {"", {{1, CrLf}, {2, CrLf}}},
        {"CR", {{1, Cr}, {2, Cr}, {99, Cr}}},
        {"LF", {{1, Lf}, {2, Lf}}},
        {"CRLF", {{1, CrLf}, {2, CrLf}}},
        {"LF:2", {{1, CrLf}, {2, Lf}, {3, CrLf}}},
        {"CRLF;LF:1-3,7", {{0, CrLf}, {1, Lf}, {2, Lf}, {3, Lf}, {4, CrLf}, {6, CrLf}, {7, Lf}, {8, CrLf}}},
        {"2", {{1, CrLf}, {2, Cr}}},                  // listed units get CR without an L: part
        {"LF;5", {{1, Lf}, {5, Cr}}},                 // D; alone changes every other unit
        {"CR;CRLF:1", {{1, CrLf}, {2, Cr}}},
        {"LF;LF:3", {{1, Lf}, {3, Lf}}},              // L and D the same: every unit
        {"CR:4-4,007", {{4, Cr}, {7, Cr}, {5, CrLf}}}, // one-unit range, leading zeros
        {"LF:0-99999999999999999999", {{0, Lf}, {2, Lf}, {INT_MAX, Lf}, {-1, CrLf}}},
        {"LF:" + sixty_four, {{2, Lf}, {128, Lf}, {3, CrLf}, {130, CrLf}}},
    };
    for (const auto& c : cases) {
        const auto choice = TerminatorChoice::parse(c.value);
        // Must be fatal, since the loop below dereferences the choice.
        ASSERT_TRUE(choice) << c.value.value_or("(unset)");
        for (const auto& u : c.units) {
            EXPECT_EQ(choice->for_unit(u.unit), u.terminator) << c.value.value_or("(unset)") << " unit " << u.unit;
        }
    }
}

TEST(TerminatorChoice, IllFormedValuesAreRejectedWhole) {
    // One entry more than the accepted 64. The numbers are consecutive, so entries count as
    // written, even where a single range could cover them.
    const std::string sixty_five = [] {
        std::string list = "1";
        for (int i = 2; i <= 65; ++i) list += "," + std::to_string(i);
        return list;
    }();
    // The reversed range 99999999999-99999999998 must fail although both ends exceed an int, so
    // clamping them to one value before comparing would wrongly accept it.
    const std::string cases[] = {
        "LF;", "LF:", "CRLF;LF:", ";1", ":1", "XX;1", "XX:1", "Lf:1", "cr", "Cr", "crlf",
        "LF:1,", "LF:1-", "LF:-1", "LF:1-2-3", "LF:1,,2", "LF:,1", "LF:3-1", "LF:99999999999-99999999998",
        "LF:1 ,2", " LF", "LF ", "LF:+1", "LF:1.5", "LF:1;", "LF:CR;1", "CRLF;LF;1", "LF;CR:LF:1",
        "CRLF\n", "LF:1\r", "LF:" + sixty_five, sixty_five, "LFCR", "CR LF",
    };
    for (const auto& value : cases) EXPECT_FALSE(TerminatorChoice::parse(value)) << '"' << value << '"';
}

}  // namespace
