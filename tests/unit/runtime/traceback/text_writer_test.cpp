/*
 * Exercises report text in memory of fixed size, where what doesn't fit is cut instead of growing
 * the buffer. A writer fills such memory, a separate pass widens the line ends in place, and the
 * static areas lend memory to one holder at a time.
 */
#include "runtime/traceback/text_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/report/report_area.h"

namespace {

TEST(TextWriter, TakesWhatFitsAndRemembersTheCut) {
    char area[8];
    runtime::TextWriter out(area);
    EXPECT_EQ(out.append("abc"), 3u);
    EXPECT_FALSE(out.cut());
    // Two bytes make four digits, so 7 of the 8 places are used and the next append gets only one
    // character in.
    out.hex(0xBEEF, 2);
    EXPECT_EQ(out.view(), "abcBEEF");
    EXPECT_EQ(out.append("xyz"), 1u);
    EXPECT_TRUE(out.cut());
    EXPECT_EQ(out.view(), "abcBEEFx");
    EXPECT_EQ(out.room(), 0u);

    runtime::FixedText<16> fixed;
    fixed.left("ab", 4);
    fixed.right("cd", 3);
    fixed.decimal(42);
    EXPECT_EQ(fixed.view(), "ab   cd42");
}

TEST(TextWriter, CrLfInPlaceGivesEveryLineFeedItsCarriageReturn) {
    struct Case {
        std::string text, expected;
    };
    const Case cases[] = {
        {"", ""},
        {"line", "line"},
        {"\n", "\r\n"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"\n\n\n", "\r\n\r\n\r\n"},
        {"kept\r\nadded\n", "kept\r\nadded\r\n"},
        {"\r\r\n\n", "\r\r\n\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runtime::missing_crs(c.text), c.expected.size() - c.text.size()) << c.text;
        // Twice the size covers the worst case, text made of line feeds alone; the # filling would
        // show if the result reached too far.
        std::vector<char> area(2 * c.text.size() + 1, '#');
        std::copy(c.text.begin(), c.text.end(), area.begin());
        EXPECT_EQ(runtime::crlf_in_place(area, c.text.size()), c.expected);
    }
}

TEST(ReportArea, EachStaticAreaIsLentToOneReportAtATime) {
    runtime::ReportArea first = runtime::take_static_report_area();
    runtime::ReportArea second = runtime::take_static_report_area();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first.span().data(), second.span().data());
    EXPECT_EQ(first.span().size(), 2 * runtime::kReportAreaSize);
    EXPECT_FALSE(runtime::take_static_report_area()) << "both held";
    runtime::ReportArea moved = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_FALSE(runtime::take_static_report_area()) << "still held after the move";
    char* const data = moved.span().data();
    // Assigning an empty area gives the held one back. Since second is still held, the next take
    // can only get this one.
    moved = runtime::ReportArea();
    const runtime::ReportArea again = runtime::take_static_report_area();
    EXPECT_EQ(again.span().data(), data) << "given back";
}

}  // namespace
