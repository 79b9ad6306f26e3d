// The one-pass read of a record of plain values: which records it takes, and that taking them
// never changes what a read gives. A read whose first record is empty goes value by value
// through the general reader (the one-pass read needs every value in the first record), so
// "\n" + record is the same read without it.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/float_control.h"
#include "reader_test_support.h"
#include "record_io/read/plain_values.h"
#include "support/sanitizers.h"

namespace {

using reader_test::run_reads;

// Runs each test with subnormals flushed, as the conversion does, and restores the mode after.
class ReaderPlainValues : public ::testing::Test {
protected:
    void SetUp() override { platform::set_subnormal_flush(); }
    platform::ExactSubnormals restore_;
};

// Whether the one-pass read takes `record` for items of `kinds` ('i' Int32, 'r' Real64).
bool taken(const std::string& record, std::string_view kinds) {
    std::vector<std::int32_t> ints(kinds.size());
    std::vector<double> reals(kinds.size());
    std::vector<record_io::InputItem> items;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        items.push_back(kinds[i] == 'i' ? record_io::InputItem::of(ints[i]) : record_io::InputItem::of(reals[i]));
    }
    return record_io::read_plain_values(record, items);
}

// The read of `record` where it stands, with `behind` after it in the same buffer, takes it or
// not as the read of a copy does, with the same values: nothing behind the record's line end
// is read into a value.
void expect_same_in_place(const std::string& record, std::string_view kinds, const std::string& behind) {
    const std::size_t n = kinds.size();
    std::vector<std::int32_t> ints(n, -1), ints_in_place(n, -1);
    std::vector<double> reals(n, -1.0), reals_in_place(n, -1.0);
    std::vector<record_io::InputItem> items, items_in_place;
    for (std::size_t i = 0; i < n; ++i) {
        items.push_back(kinds[i] == 'i' ? record_io::InputItem::of(ints[i]) : record_io::InputItem::of(reals[i]));
        items_in_place.push_back(kinds[i] == 'i' ? record_io::InputItem::of(ints_in_place[i])
                                                 : record_io::InputItem::of(reals_in_place[i]));
    }
    // Digits fill the padding: a scan that ran past the line end would read them.
    const std::string buffer = record + behind + std::string(record_io::kPlainValuesPadding, '9');
    const std::string_view in_place(buffer.data(), record.size());
    EXPECT_EQ(record_io::read_plain_values_in_place(in_place, items_in_place), record_io::read_plain_values(record, items))
        << "record: \"" << record << "\" items " << kinds;
    EXPECT_EQ(ints_in_place, ints) << "record: \"" << record << "\"";
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(reals_in_place[i]), std::bit_cast<std::uint64_t>(reals[i]))
            << "record: \"" << record << "\" item " << i;
    }
}

// The read where the record stands: behind a '\n', and behind the other bytes a line may end with.
void expect_same_in_place(const std::string& record, std::string_view kinds) {
    for (const std::string behind : {"\n5.5E3 7 8\n", "\n\n", "\n", "\r\n12 3\n", "\r\r\n", "7 8.5\n"}) {
        expect_same_in_place(record, kinds, behind);
    }
}

// The read of `record` (and a second read behind it) gives what the general reader gives.
void expect_same_read(const std::string& record, std::string_view kinds) {
    const std::string rest = "7 8.5\n";
    const std::vector<std::string_view> reads = {kinds, "ir"};
    EXPECT_EQ(run_reads(record + "\n" + rest, reads), run_reads("\n" + record + "\n" + rest, reads))
        << "record: \"" << record << "\" items " << kinds;
}

TEST_F(ReaderPlainValues, TakesPlainRecordsAndLeavesTheRestToTheGeneralReader) {
    struct Case {
        std::string record;
        std::string_view kinds;
        bool taken;
    };
    const std::string longest = "1" + std::string(254, ' ') + "2";  // 256 bytes
    const std::vector<Case> cases = {
        {"1 2 3.5", "iir", true},
        {"  -12\t+7   0.5E-3 ", "iir", true},
        {"1 2 1.5D+02 2.5d2 3.5q-1 4.5e0", "iirrrr", true},
        {"1 2 3 and anything behind", "iii", true},         // the rest of the record is skipped
        {"-2147483648 2147483647", "ii", true},
        {"5. .5 -.5 +0. -0", "rrrrr", true},
        {"99.53758484586836630 1234567890.1234567890123", "rr", true},  // longer than 19 digits
        {"1e308 1e-308 4.9e-324", "rrr", true},            // the subnormal is read exactly
        {longest, "ii", true},
        {longest + "2", "ii", false},                       // 257 bytes: longer than any export line
        {"1,2,3", "iii", false},
        {"1 2", "iii", false},                              // the values go on in the next record
        {"", "i", false},
        {"3*1 2", "ii", false},
        {"1 2 3/", "iii", false},
        {"1 2 ,", "iii", false},
        {"1 1.5+3", "ir", false},                           // an exponent of a sign and digits
        {"1 1.5E", "ir", false},
        {"1 1.5E+", "ir", false},
        {"1 1E12345", "ir", false},                         // more exponent digits than it takes
        {"1 Inf", "ir", false},
        {"1 NaN", "ir", false},
        {"1 'a'", "ir", false},
        {"1 T", "ir", false},
        {"2147483648", "i", false},
        {"-2147483649", "i", false},
        {"1.5", "i", false},                                // truncated by the general reader
        {"1E2", "i", false},
        {"00000000000000000001", "i", false},               // more than 19 digits
        {"1 2x", "ii", false},
        {"1 2)", "ii", false},
        {"1 +-2", "ii", false},
        {"1 -", "ir", false},
        {"1 .", "ir", false},
        {"1 1.2.3", "ir", false},
        {"1\r2", "ii", false},
        {"1 1e999", "ir", false},                           // overflows: failure 64 from the general reader
        {"1 2\xff" "5", "ii", false},                      // bytes above 127 next to digits
        {"1 2.5\xba" "5", "ir", false},
        {"1 \x80" "5", "ir", false},
        {"1 25E\xc3\xa9", "ir", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(taken(c.record, c.kinds), c.taken) << "record: \"" << c.record << "\" items " << c.kinds;
        expect_same_read(c.record, c.kinds);
        expect_same_in_place(c.record, c.kinds);
    }
}

// Mantissas of more than 19 digits, which the one-pass read brackets by their first 19
// significant digits: trailing zeros behind them (exact), leading zeros in front, values next
// to a midpoint between two doubles (where the bracket cannot decide and the full conversion
// must), and digits on both sides of the point. Each is taken and reads as the general reader
// reads it.
TEST_F(ReaderPlainValues, LongMantissasReadAsTheGeneralReaderReadsThem) {
    const std::vector<std::string> reals = {
        "9007199254740993",                    // 16 digits beyond 2^53: a tie, to the even neighbour
        "9007199254740993.0000",               // the same tie with 20 digits
        "9007199254740993.0001",               // just above the tie
        "9007199254740992.9999",               // just below it
        "1.00000000000000011102230246251565404236316680908203125",  // 1 + 2^-53 exactly: a tie
        "1.00000000000000011102230246251565404236316680908203126",
        "1.00000000000000011102230246251565404236316680908203124",
        "123456789012345678900000",            // zeros behind the 19 digits, no point
        "1234567890123456789000.000e-3",
        "0.000000000000000000000012345678901234567890123",
        "0000000000000000000000001.5",
        "0.00000000000000000000",              // a zero, and behind the sign a negative zero
        "675.46217903306626340",
        "102.78596723003208524",
        "99999999999999999999.5",
        "12345678901234567890123E-30",
        "1.7976931348623157081452742373170435679807056752584499659891747680315726e308",
        "2.2250738585072013830902327173324040642192159804623318306e-308",
    };
    for (const std::string& real : reals) {
        const std::string record = "1 " + real + " -" + real;
        EXPECT_TRUE(taken(record, "irr")) << "record: \"" << record << "\"";
        expect_same_read(record, "irr");
        expect_same_in_place(record, "irr");
    }
}

// Records built from plain numbers of every shape the one-pass read takes, most of them with
// one byte changed, replaced or cut: each read, taken or not, gives exactly the general
// reader's values and failures.
TEST_F(ReaderPlainValues, AnyRecordReadsAsTheGeneralReaderReadsIt) {
    if (test_support::kThreadSanitizer) {
        // One thread only, and 80000 units made and dropped: ThreadSanitizer's runtime keeps
        // shadow mappings of every unit's freed buffer, past the system's count of mappings.
        GTEST_SKIP() << "too many short-lived buffers for ThreadSanitizer's shadow memory";
    }
    std::mt19937_64 random(12);
    auto pick = [&](std::string_view from) { return from[random() % from.size()]; };
    auto digits = [&](int max) {
        std::string s;
        const int n = static_cast<int>(random() % (max + 1));
        for (int i = 0; i < n; ++i) s += pick("0123456789");
        return s;
    };
    auto number = [&] {
        std::string s;
        if (random() % 3 == 0) s += pick("+-");
        s += digits(12);
        if (random() % 2 == 0) s += "." + digits(22);
        if (random() % 3 == 0) {
            s += pick("EeDdQq");
            if (random() % 2 == 0) s += pick("+-");
            s += digits(4);
        }
        return s;
    };
    int taken_count = 0;
    constexpr int kRounds = 20000;
    for (int round = 0; round < kRounds; ++round) {
        std::string kinds;
        const int values = 1 + static_cast<int>(random() % 7);
        for (int i = 0; i < values; ++i) kinds += pick("ir");
        std::string record = random() % 4 == 0 ? " " : "";
        const int tokens = values - 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < tokens; ++i) {
            if (i != 0) record += random() % 5 == 0 ? "\t " : " ";
            record += kinds[static_cast<std::size_t>(i) % kinds.size()] == 'i' && random() % 2 ? digits(10) : number();
        }
        if (!record.empty() && random() % 2 == 0) {
            const std::size_t at = random() % record.size();
            switch (random() % 3) {
                case 0: record[at] = pick("0123456789 .,/*+-eDxI\t"); break;
                case 1: record.erase(at, 1); break;
                default: record.insert(at, 1, pick(" .,/*+-eD")); break;
            }
        }
        taken_count += taken(record, kinds) ? 1 : 0;
        expect_same_read(record, kinds);
        expect_same_in_place(record, kinds);
        if (HasFailure()) break;
    }
    // The records must exercise both sides: many taken, many left to the general reader.
    EXPECT_GT(taken_count, kRounds / 10);
    EXPECT_LT(taken_count, kRounds * 9 / 10);
}

// The read of a line's integers then reals into their arrays gives exactly the items' read:
// the same answer, the same values, where the record stands and from a copy, for the two
// shapes of export lines (compiled for themselves) and another (read through its items).
TEST_F(ReaderPlainValues, ALineOfIntegersThenRealsReadsAsItsItems) {
    std::mt19937_64 random(29);
    auto pick = [&](std::string_view from) { return from[random() % from.size()]; };
    const std::pair<std::size_t, std::size_t> shapes[] = {{2, 5}, {3, 4}, {1, 2}};
    for (int round = 0; round < 6000; ++round) {
        const auto [int_count, real_count] = shapes[round % 3];
        std::string record;
        const std::size_t tokens = int_count + real_count - 1 + random() % 3;
        for (std::size_t i = 0; i < tokens; ++i) {
            if (i != 0) record += " ";
            const int length = 1 + static_cast<int>(random() % 20);
            for (int j = 0; j < length; ++j) record += pick(i < int_count ? "0123456789" : "0123456789.0123456789E-+");
        }
        if (random() % 3 == 0) record[random() % record.size()] = pick(" .,/*+-eD");
        const std::string buffer = record + "\n" + std::string(record_io::kPlainValuesPadding, '9');
        const std::string_view in_place(buffer.data(), record.size());
        for (const bool where : {false, true}) {
            std::vector<std::int32_t> ints(int_count, -1), line_ints(int_count, -1);
            std::vector<double> reals(real_count, -1.0), line_reals(real_count, -1.0);
            std::vector<record_io::InputItem> items;
            for (auto& v : ints) items.push_back(record_io::InputItem::of(v));
            for (auto& v : reals) items.push_back(record_io::InputItem::of(v));
            const record_io::PlainLine line{line_ints.data(), int_count, line_reals.data(), real_count};
            const bool by_items = where ? record_io::read_plain_values_in_place(in_place, items)
                                        : record_io::read_plain_values(record, items);
            const bool by_line = where ? record_io::read_plain_line_in_place(in_place, line)
                                       : record_io::read_plain_line(record, line);
            ASSERT_EQ(by_line, by_items) << "record: \"" << record << "\" in place " << where;
            EXPECT_EQ(line_ints, ints) << "record: \"" << record << "\"";
            for (std::size_t i = 0; i < real_count; ++i) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(line_reals[i]), std::bit_cast<std::uint64_t>(reals[i]))
                    << "record: \"" << record << "\" real " << i;
            }
        }
        if (HasFailure()) break;
    }
}

}  // namespace
