// read_values: separators, null values, repeat prefixes, the slash, continuation over records,
// skipping the rest of a record, and the choice between failures 24, 59 and 64.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reader_test_support.h"

namespace {

using reader_test::run_reads;

// Feeds short texts to the free-form reader and compares what each read did, written as one line
// of text, with the expected line. Most tests are tables of these cases handed to check, which
// passes them to run_reads; that builds a fresh in-memory unit from the input and performs one
// read per entry, stopping at a failure. A case with several reads therefore also shows where the
// previous read left the unit. The last test drives a unit directly with random bytes and looks at
// failure numbers instead of values.
struct ReadCase {
    std::string input;
    std::vector<std::string_view> reads;  // item kinds per read: 'i' Int32, 'r' Real64
    // "1 2 | #24 _" means the first read gave 1 and 2, and the second failed with 24 leaving its
    // item unchanged. Unchanged is detected by the marks -777 and -777.25, so no case can expect
    // those values.
    std::string expected;                 // see run_reads
};

void check(const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) {
        // EXPECT lets the remaining rows run after a mismatch, so the input in the message is what
        // identifies the row.
        EXPECT_EQ(run_reads(c.input, c.reads), c.expected) << "input: \"" << c.input << "\"";
    }
}

TEST(ReaderValues, SeparatorsAndBlanks) {
    // A CR with blanks around it separates like a blank; directly behind a digit it makes the
    // token malformed, as "3\r4" shows further down.
    check({
        {"3 4", {"ii"}, "3 4"},
        {"3,4", {"ii"}, "3 4"},
        {"3 , 4", {"ii"}, "3 4"},
        {"3\t4", {"ii"}, "3 4"},
        {"   3   4   ", {"ii"}, "3 4"},
        {"\t 3,\t4 ,", {"ii"}, "3 4"},
        {"5 \r 6", {"ii"}, "5 6"},
        {"1.5,-2", {"ri"}, "1.5 -2"},
    });
}

TEST(ReaderValues, NullValues) {
    // The first comma behind a value only ends that value. In "3,,4" the second comma has nothing
    // before it, so it stands for a null and the second item keeps its old content.
    check({
        {",4", {"ii"}, "_ 4"},
        {"3,,4", {"iii"}, "3 _ 4"},
        {"3 , , 4", {"iii"}, "3 _ 4"},
        {",,", {"ii"}, "_ _"},
        {", ,", {"ii"}, "_ _"},
        {",,,5", {"iiii"}, "_ _ _ 5"},
        {",2.5", {"rr"}, "_ 2.5"},
    });
}

TEST(ReaderValues, CommasAcrossRecords) {
    // A record end counts as a blank here, so "3\n,4" holds a single separator, while "3,\n,4"
    // holds two and a null between them.
    check({
        {"3,\n4", {"ii"}, "3 4"},
        {"3\n,4", {"ii"}, "3 4"},
        {"3,\n,4", {"iii"}, "3 _ 4"},
        {",\n,4", {"iii"}, "_ _ 4"},
        {"4\n,\n5", {"ii"}, "4 5"},
        {"4 ,\n\n  \n, 5", {"iii"}, "4 _ 5"},
    });
}

TEST(ReaderValues, RepeatPrefixes) {
    // Counts of zero or below act as one: "-3*5 6" gives 5 6. Each copy is converted for its own
    // item, so "3*2.5 1" into two reals and an integer gives 2.5, 2.5 and the truncated 2, and the
    // 1 is not reached.
    check({
        {"2*5", {"ii"}, "5 5"},
        {"2*", {"ii"}, "_ _"},
        {"2* 5", {"iii"}, "_ _ 5"},
        {"2*,7", {"iii"}, "_ _ 7"},
        {"2*5,,7", {"iiii"}, "5 5 _ 7"},
        {"+2*5", {"ii"}, "5 5"},
        {"0*5 6", {"ii"}, "5 6"},
        {"1*5 6", {"ii"}, "5 6"},
        {"-3*5 6", {"ii"}, "5 6"},
        {"7*", {"i"}, "_"},
        {"2*1.5", {"ir"}, "1 1.5"},
        {"3*2.5 1", {"rri"}, "2.5 2.5 2"},
        {"2*/", {"iii"}, "_ _ _"},
        {"2*5/ 9", {"iii"}, "5 5 _"},
        {"2*\n5", {"iii"}, "_ _ 5"},
        {"1 2*INF", {"irr"}, "1 inf inf"},
        // Copies still owed when the items are served go with the rest of the record.
        {"3*4\n9", {"ii", "i"}, "4 4 | 9"},
    });
}

TEST(ReaderValues, SlashEndsTheRead) {
    // The slash leaves the remaining items unchanged instead of looking for them in later records,
    // and the next read starts on the following record.
    check({
        {"3 /", {"ii"}, "3 _"},
        {"3/4", {"ii"}, "3 _"},
        {"5,/", {"ii"}, "5 _"},
        {"/", {"ii"}, "_ _"},
        {",/", {"ii"}, "_ _"},
        {"1 /\n2 3", {"ii", "ii"}, "1 _ | 2 3"},
        {"1\n/\n2 3", {"ii", "ii"}, "1 _ | 2 3"},
        {"/ garbage ;'", {"i", "i"}, "_ | #24 _"},
    });
}

TEST(ReaderValues, ContinuationAndSkip) {
    // In the second case seven items use up three records, so the next read starts at "6 7".
    check({
        {"3 4 5 6\n7 8", {"ii", "ii"}, "3 4 | 7 8"},
        {"1 2\n1.0 2.0 3.0\n4.0 5.0\n6 7", {"iirrrrr", "ii"}, "1 2 1 2 3 4 5 | 6 7"},
        {"\n   \n\t\n3\n\n4", {"ii"}, "3 4"},
        // Nothing behind the last value taken is examined, malformed text included.
        {"1 2 3;x 'q' .T.\n4", {"ii", "i"}, "1 2 | 4"},
        {"1 2\n", {"ii", "i"}, "1 2 | #24 _"},
    });
}

TEST(ReaderValues, EndOfFileFailures) {
    // A comma that ends a value at the end of the file is not a null: "3," still lacks its second
    // item. In "1 ,," the second comma does supply a null, and the third item fails.
    check({
        {"", {"ii"}, "#24 _ _"},
        {"\n\n  \n", {"i"}, "#24 _"},
        {"3", {"ii"}, "#24 3 _"},
        {"3,", {"ii"}, "#24 3 _"},
        {"4 ,", {"ii"}, "#24 4 _"},
        {"1 ,,", {"iii"}, "#24 1 _ _"},
        {"2*", {"iii"}, "#24 _ _ _"},
        {"2*7\n", {"iii"}, "#24 7 7 _"},
    });
}

TEST(ReaderValues, MalformedTokensFailWith59) {
    // The literal is split before the 2 because a hex escape takes in every hex digit that follows
    // it.
    const char* tokens[] = {
        "3;4", "3a", "7!", "+", "-", "+-5", "5-", "1E+", "1.5.", "..5", ".", "E5", ".E5", "1E3E4",
        "+.", "1E+-5", "1INF", "3)", "(3", "3'", "1.5E3)", "INF)", "NaN(1)x", "NAN)", "\f5",
        "\xEF\xBB\xBF" "2", "5\x80", "**5", "2**5", "2*5*3", "2*5)",
    };
    for (const char* token : tokens) {
        // The same failure is expected for both kinds: a malformed token is refused whatever the
        // item could hold.
        for (std::string_view kinds : {"i", "r"}) {
            EXPECT_EQ(run_reads(std::string(token), {kinds}), "#59 _") << token << " into " << kinds;
        }
    }
    // A NUL, a CR or a byte 26 directly behind a value is part of the token.
    check({
        {std::string("5\0 6", 4), {"ii"}, "#59 _ _"},
        {"3\r4", {"ii"}, "#59 _ _"},
        {"5 6\x1a", {"ii"}, "#59 5 _"},
        {"5 6 \x1a", {"ii"}, "5 6"},
        {"2 *5", {"ii"}, "#59 2 _"},
    });
}

TEST(ReaderValues, UnconvertibleTokensFailWith64) {
    // These tokens are well formed but do not fit the item, or their repeat count is not a usable
    // integer. In the last case the real takes 1e+10 before the same value fails for the integer.
    check({
        {"'3'", {"i"}, "#64 _"},
        {"\"3\"", {"r"}, "#64 _"},
        {"T", {"i"}, "#64 _"},
        {"f", {"r"}, "#64 _"},
        {".T.", {"i"}, "#64 _"},
        {".false.", {"r"}, "#64 _"},
        {"12345678901*5", {"ii"}, "#64 _ _"},
        {"1.5*5", {"ii"}, "#64 _ _"},
        {"1E1*5", {"ii"}, "#64 _ _"},
        {"1+1*5", {"ii"}, "#64 _ _"},
        {"N*5", {"ii"}, "#64 _ _"},
        {"2*'a'", {"ii"}, "#64 _ _"},
        {"2*1E10", {"ri"}, "#64 1e+10 _"},
    });
}

TEST(ReaderValues, Int32Conversion) {
    struct Case {
        const char* token;
        const char* expected;
    };
    // Reals are truncated toward zero before the range check, so 2147483647.9 fits and
    // 2147483648.0 does not. An exponent without a letter needs a point here: "1.5+3" gives 1500,
    // but "1+2" is refused. Leading zeros do not count against the range.
    const Case cases[] = {
        {"2147483647", "2147483647"}, {"-2147483648", "-2147483648"}, {"+5", "5"}, {"-0", "0"},
        {"007", "7"}, {"-000000000000000000002147483648", "-2147483648"},
        {"1.5", "1"}, {"2.9999999999", "2"}, {"1e5", "100000"}, {"-1.9", "-1"}, {"2.5E1", "25"},
        {"-0.5", "0"}, {"1.5+3", "1500"}, {"15d-1", "1"}, {"2147483647.9", "2147483647"},
        {"-2147483648.9", "-2147483648"}, {"1E-400", "0"},
        {"1234567890", "1234567890"}, {"-0000000001234567", "-1234567"}, {"12345678/", "12345678"},
        {"00000000000000000000000000000000000042", "42"},
        {"2147483648", "#64 _"}, {"-2147483649", "#64 _"}, {"99999999999999999999", "#64 _"},
        {"1+2", "#64 _"}, {"1-2", "#64 _"}, {"INF", "#64 _"}, {"NaN", "#64 _"}, {"-inf", "#64 _"},
        {"1E3.5", "#64 _"}, {"1E400", "#64 _"},
        // A real whose truncated value lies outside the 32-bit range is refused, not wrapped.
        {"1.0E10", "#64 _"}, {"-3e9", "#64 _"}, {"2147483648.0", "#64 _"}, {"-2147483649.0", "#64 _"},
    };
    for (const Case& c : cases) EXPECT_EQ(run_reads(c.token, {"i"}), c.expected) << c.token;
}

TEST(ReaderValues, ItemsServedBeforeAFailureKeepTheirValues) {
    // Items are stored one by one and a failure does not undo them, so a caller can see a partly
    // filled list.
    check({
        {"1 2 x", {"iii"}, "#59 1 2 _"},
        {"5 1E400 7", {"iri"}, "#64 5 _ _"},
        {"1 2\n3 4 5", {"ii", "iiii"}, "1 2 | #24 3 4 5 _"},
    });
}

// Arbitrary bytes, heavy in the ones that matter, never crash a read: every read either
// returns or reports one of the reader's failures (the sanitizer build checks the memory).
TEST(ReaderValues, ArbitraryBytesEndInAValueOrANumberedFailure) {
    static constexpr char kBytes[] = "0123456789+-.eEdDqQ,/* \t\r\n\r\nIiNnTf()'\"a;\x1a\x80";
    // The fixed seed repeats the same inputs on each run. Adding or removing a draw changes all
    // the rounds behind it.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        // Lengths run from 0 to 59, so empty input is covered too.
        const int length = static_cast<int>(random() % 60);
        // The - 1 leaves out the literal's closing NUL. Bytes listed twice, such as the line ends,
        // are drawn twice as often.
        for (int i = 0; i < length; ++i) input += kBytes[random() % (sizeof kBytes - 1)];
        test_support::MemoryUnit unit(input);
        unit.io.terminator = static_cast<record_io::RecordTerminator>(round % 3);
        // The argument lies between 1 and 9, never 0.
        unit.channel.limit_reads(1 + random() % 9);
        // The reads share one unit, so each later one starts wherever the one before stopped,
        // often in the middle of odd text.
        for (int read = 0; read < 4; ++read) {
            std::int32_t i = 0;
            double r[3] = {};
            const record_io::InputItem items[] = {record_io::InputItem::of(i), record_io::InputItem::of(r[0]),
                                                  record_io::InputItem::of(r[1]), record_io::InputItem::of(r[2])};
            record_io::Text80 text;
            // Only ReportedFailure becomes a number; any other exception passes through and fails
            // the test.
            const int failure = reader_test::failure_of([&] {
                if (read == 1) {
                    // The second read takes text, so reads of values run both before and after it
                    // on the same unit.
                    record_io::read_text(unit.io, text);
                } else {
                    record_io::read_values(unit.io, items);
                }
            });
            // Zero means the read returned. ASSERT leaves the test at the first unexpected number,
            // with the input that caused it.
            ASSERT_TRUE(failure == 0 || failure == 24 || failure == 59 || failure == 64)
                << "failure " << failure << " for \"" << input << "\"";
            // As in run_reads, a unit is not read again after a failure.
            if (failure != 0) break;
        }
    }
}

}  // namespace
