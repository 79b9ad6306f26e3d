// The listing's texts byte for byte: header, rows, verbose blocks, register dump, and the
// room rules that cut a listing at the end of the report.
#include "runtime/traceback/traceback_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::AddressMode;
using platform::RegisterContext;
using platform::StackFrame;
using namespace runtime::listing;

// Checks the text of a traceback listing in two layers, with stack frames and registers filled in
// by hand instead of taken from a real walk. The header, row, verbose block and register dump
// functions are first compared with literal strings. The Composer tests then build their expected
// listings from those same functions, so a wrong byte inside a piece shows up in the literal
// tests, while the later ones prove order, numbering and cutting. Most of them go through compose,
// which offers frames with consecutive PCs to a Composer over a buffer of chosen size and stops at
// the first refusal.
StackFrame frame_at(std::uint64_t pc) {
    StackFrame frame;
    frame.pc.offset = pc;
    return frame;
}

TEST(TracebackHeader, IsTheFiveColumnNamesIn88Characters) {
    const std::string_view header = terse_header();
    EXPECT_EQ(header.size(), 88u);
    // The names start at offsets 0, 19, 37, 56 and 68: "Image" and its 14 blanks make 19, "PC" and
    // its 16 blanks reach 37, and so on. Source takes 6 characters and 13 blanks to offset 87, and
    // the line feed is the 88th byte.
    EXPECT_EQ(header,
              std::string("Image") + std::string(14, ' ') + "PC" + std::string(16, ' ') + "Routine" +
                  std::string(12, ' ') + "Line" + std::string(8, ' ') + "Source" + std::string(13, ' ') + "\n");
}

TEST(TracebackRow, HasImagePcAndThreeUnknownColumns) {
    struct Case {
        std::string_view image;
        std::uint64_t pc;
        std::string expected;
    };
    const Case cases[] = {
        {"meshconv", 0x4011A6,
         "meshconv           00000000004011A6  Unknown               Unknown  Unknown\n"},
        {"libc.so.6", 0x7F3A2B1C0D9Eull,
         "libc.so.6          00007F3A2B1C0D9E  Unknown               Unknown  Unknown\n"},
        // Cut to 17 characters; the PC keeps all 16 digits, upper case.
        {"libstdc++.so.6.0.30", 0xFFFFFFFFFFFFFFFFull,
         "libstdc++.so.6.0.  FFFFFFFFFFFFFFFF  Unknown               Unknown  Unknown\n"},
        // A module that cannot be determined leaves the column blank.
        {"", 0xABCDEF, std::string(17, ' ') + "  0000000000ABCDEF  Unknown               Unknown  Unknown\n"},
    };
    for (const Case& c : cases) {
        // Names shorter than 17 characters are padded: "meshconv" gets 9 blanks, then the 2 that
        // separate the columns, so the PC starts at offset 19, under its heading.
        const Piece row = terse_row(frame_at(c.pc), c.image);
        EXPECT_EQ(row.view(), c.expected) << c.image;
        // The 69 is everything but the source column: 17 + 2 + 16 + 2 + 7 + 15 + 7 + 2 = 68
        // characters and the line feed. With the 7 letters of the last "Unknown" a row is 76
        // bytes, the size the room cases below count with.
        EXPECT_EQ(row.view().size(), 69u + kUnknown.size());
    }
}

TEST(TracebackVerboseBlock, ListsTheFrameDataUnderTheirLabels) {
    StackFrame frame;
    // The four addresses differ in offset, and their segments and modes vary too, so a value
    // printed under the wrong label changes the text. Segments come out as four digits (0x33 as
    // 0033), offsets as sixteen.
    frame.pc = {0x401136, 0, AddressMode::Flat};
    frame.return_address = {0x7F0000123456ull, 0x33, AddressMode::Flat};
    frame.frame = {0x7FFD00001000ull, 0, AddressMode::Mode1616};
    frame.stack = {0x7FFD00000FC0ull, 0x2B, AddressMode::Real};
    frame.params[0] = 1;
    frame.params[1] = 0xDEADBEEF;
    frame.params[2] = 0;
    frame.params[3] = 0xFFFFFFFFFFFFFFFFull;
    const std::string expected =
        "--------- Frame # 12 ---------------------------------------\n"
        "\n"
        "Image:         meshconv\n"
        "PC:            0000000000401136\n"
        "Routine name:  Unknown\n"
        "Source file:   Unknown\n"
        "Line number:   Unknown\n"
        "\n"
        "Info from StackFrame is:\n"
        "\n"
        "PC.Offset:       0000000000401136  PC.Segment:       0000  PC.Mode:       AddrModeFlat\n"
        "Return.Offset:   00007F0000123456  Return.Segment:   0033  Return.Mode:   AddrModeFlat\n"
        "Frame.Offset:    00007FFD00001000  Frame.Segment:    0000  Frame.Mode:    AddrMode1616\n"
        "Stack.Offset:    00007FFD00000FC0  Stack.Segment:    002B  Stack.Mode:    AddrModeReal\n"
        "\n"
        "Params[0]:       0000000000000001  Params[1]:   00000000DEADBEEF\n"
        "Params[2]:       0000000000000000  Params[3]:   FFFFFFFFFFFFFFFF\n"
        "\n";
    EXPECT_EQ(verbose_block(12, frame, "meshconv").view(), expected);
}

TEST(TracebackVerboseBlock, KeepsTheWholeImageName) {
    const Piece block = verbose_block(0, frame_at(1), "a-shared-library-with-a-long-name.so.1");
    // The line feeds on both sides of the name make the search fail if the 38 characters are cut,
    // as a terse row would cut them to 17, or padded with blanks.
    EXPECT_NE(block.view().find("\nImage:         a-shared-library-with-a-long-name.so.1\n"), std::string_view::npos);
    EXPECT_EQ(block.view().substr(0, 19), "--------- Frame # 0");
}

RegisterContext sample_registers() {
    RegisterContext r;
    r.has_control = r.has_integer = r.has_segments = r.has_vectors = true;
    r.flags = 0x10246;
    r.cs = 0x33;
    r.ss = 0x2B;
    r.ds = 0x1;
    r.es = 0x2;
    r.fs = 0x3;
    r.gs = 0x4;
    r.rip = 0x401136;
    r.rsp = 0x7FFD5E1C8F40ull;
    r.rbp = 0x7FFD5E1C8F60ull;
    // Each register gets its own value, so two swapped registers show in the dump. The index
    // follows the dump's order: 0 is Rax (1000), 1 is Rbx (1001), and 13 is R15 (100D). Rsp and
    // Rbp are not in this array; they are printed with the control group.
    for (int i = 0; i < RegisterContext::kIntegerCount; ++i) r.integer[i] = 0x1000u + static_cast<unsigned>(i);
    for (int i = 0; i < 16; ++i) {
        // The halves differ as well, so a dump that printed the low half first would not match.
        r.xmm[i].high = 0xA0 + static_cast<unsigned>(i);
        r.xmm[i].low = 0xB0 + static_cast<unsigned>(i);
    }
    return r;
}

// Gives a 128-bit value as the dump prints it, high half first: x(0xA0, 0xB0) is 00000000000000A0
// followed by 00000000000000B0. The buffer holds the 32 digits and the terminating null.
std::string x(std::uint64_t high, std::uint64_t low) {
    char text[33];
    std::snprintf(text, sizeof text, "%016llX%016llX", static_cast<unsigned long long>(high),
                  static_cast<unsigned long long>(low));
    return text;
}

TEST(TracebackRegisterDump, ShowsEveryGroupTheContextHolds) {
    std::string expected =
        "\nHex Dump Of Exception Record Context Information:\n\n"
        "Exception Context:  Processor Control and Status Registers.\n\n"
        "EFlags: 00010246  SegCs: 00000033  SegSs: 0000002B\n"
        "Rip: 0000000000401136  Rsp: 00007FFD5E1C8F40  Rbp: 00007FFD5E1C8F60\n\n"
        "Exception Context:  Processor Integer Registers.\n\n"
        "Rax: 0000000000001000  Rbx: 0000000000001001  Rcx: 0000000000001002\n"
        "Rdx: 0000000000001003  Rsi: 0000000000001004  Rdi: 0000000000001005\n"
        "R8:  0000000000001006  R9:  0000000000001007  R10: 0000000000001008\n"
        "R11: 0000000000001009  R12: 000000000000100A  R13: 000000000000100B\n"
        "R14: 000000000000100C  R15: 000000000000100D\n\n"
        "Exception Context:  Processor Segment Registers.\n\n"
        "SegDs: 00000001  SegEs: 00000002  SegFs: 00000003  SegGs: 00000004\n\n"
        "Exception Context:  Processor XMM Registers.\n\n";
    for (int i = 0; i < 16; i += 2) {
        // One-digit numbers get a second blank after the colon so that the values line up with
        // those of Xmm10 to Xmm15. Since i is even, 9 and 10 never share a line.
        expected += "Xmm" + std::to_string(i) + (i < 10 ? ":  " : ": ") + x(0xA0 + i, 0xB0 + i) + "  Xmm" +
                    std::to_string(i + 1) + (i + 1 < 10 ? ":  " : ": ") + x(0xA1 + i, 0xB1 + i) + "\n";
    }
    expected += "\n\n";
    EXPECT_EQ(register_dump(sample_registers()).view(), expected);
}

TEST(TracebackRegisterDump, LeavesOutMissingGroupsButAlwaysShowsXmm) {
    RegisterContext r = sample_registers();
    r.has_integer = false;
    r.has_segments = false;
    // Clearing this flag does not remove the group, unlike the two above: the XMM heading is still
    // expected below.
    r.has_vectors = false;
    const std::string dump(register_dump(r).view());
    EXPECT_NE(dump.find("Processor Control and Status Registers."), std::string::npos);
    EXPECT_EQ(dump.find("Processor Integer Registers."), std::string::npos);
    EXPECT_EQ(dump.find("Processor Segment Registers."), std::string::npos);
    EXPECT_NE(dump.find("Exception Context:  Processor XMM Registers.\n\n"), std::string::npos);
    EXPECT_EQ(dump.substr(dump.size() - 2), "\n\n");
}

// Composes frames into a room of `room` bytes; returns the text and how many frames fitted.
struct Composed {
    std::string text;
    // Frames written whole; one whose text was only partly written is not counted.
    std::size_t accepted = 0;
    // Set once a frame did not fit completely, even if none of its bytes were written.
    bool cut = false;
};

Composed compose(std::size_t room, Form form, int frames) {
    std::vector<char> area(room);
    Composer composer(area, form);
    Composed result;
    for (int i = 0; i < frames; ++i) {
        if (!composer.add_frame(frame_at(0x1000 + static_cast<unsigned>(i)), "meshconv")) break;
        ++result.accepted;
    }
    // Only the bytes the composer reports are copied; the rest of the area still holds the zeros
    // it was made with.
    result.text.assign(area.data(), composer.size());
    result.cut = composer.cut();
    return result;
}

TEST(TracebackComposer, PutsTheHeaderBeforeTheFirstRowOnly) {
    const Composed c = compose(4096, Form::Terse, 3);
    EXPECT_EQ(c.accepted, 3u);
    EXPECT_FALSE(c.cut);
    const std::string expected = std::string(terse_header()) + std::string(terse_row(frame_at(0x1000), "meshconv").view()) +
                                 std::string(terse_row(frame_at(0x1001), "meshconv").view()) +
                                 std::string(terse_row(frame_at(0x1002), "meshconv").view());
    EXPECT_EQ(c.text, expected);
}

TEST(TracebackComposer, WritesNothingWithoutFrames) {
    // The header and the verbose heading are written with the first frame, not when the composer
    // is made, so an empty walk leaves no lone heading.
    EXPECT_EQ(compose(4096, Form::Terse, 0).text, "");
    EXPECT_EQ(compose(4096, Form::Verbose, 0).text, "");
}

TEST(TracebackComposer, CutsTheRowThatDoesNotFitAtTheEndOfTheRoom) {
    constexpr std::size_t kRow = 76;
    constexpr std::size_t kWhole = 88 + 3 * kRow;
    const Composed roomy = compose(4096, Form::Terse, 3);
    // Ties the two constants to the real listing (88 + 228 = 316 bytes). If the row format
    // changes, the test stops here instead of failing in every case below.
    ASSERT_EQ(roomy.text.size(), kWhole);
    struct Case {
        std::size_t room;
        std::size_t accepted;  // frames written whole
    };
    const Case cases[] = {
        {kWhole, 3},            // exactly the three rows
        {88 + 2 * kRow, 2},     // the third row finds no room left at all
        {88 + 2 * kRow + 30, 2},// the third row is cut after 30 bytes
        {88 + kRow - 1, 0},     // the first row misses its line feed
        {40, 0},                // even the header is cut
        {0, 0},
    };
    for (const Case& c : cases) {
        const Composed three = compose(c.room, Form::Terse, 3);
        EXPECT_EQ(three.accepted, c.accepted) << c.room;
        // A room of 240 bytes ends exactly after the second row, yet the listing counts as cut,
        // because a third frame was offered and refused.
        EXPECT_EQ(three.cut, c.accepted < 3) << c.room;
        // What is written fills the room with the start of the uncut listing.
        EXPECT_EQ(three.text, roomy.text.substr(0, c.room)) << c.room;
    }
}

TEST(TracebackComposer, TakesNoFrameAfterTheCut) {
    std::vector<char> area(100);
    Composer composer(area, Form::Terse);
    // The header takes 88 of the 100 bytes and the row's first 12 fill the rest. A refusal
    // therefore does not mean that nothing was written.
    EXPECT_FALSE(composer.add_frame(frame_at(1), "meshconv"));
    const std::size_t size = composer.size();
    EXPECT_EQ(size, 100u);
    EXPECT_FALSE(composer.add_frame(frame_at(2), "meshconv"));
    EXPECT_EQ(composer.size(), size);
    EXPECT_TRUE(composer.cut());
}

TEST(TracebackComposer, VerboseFormNumbersTheBlocksFromZero) {
    const Composed c = compose(16384, Form::Verbose, 3);
    ASSERT_EQ(c.accepted, 3u);
    // add_frame is given no number, so 0, 1 and 2 come from the composer's own count. The heading
    // stands once, before block 0.
    const std::string expected = std::string(kVerboseHeading) + std::string(verbose_block(0, frame_at(0x1000), "meshconv").view()) +
                                 std::string(verbose_block(1, frame_at(0x1001), "meshconv").view()) +
                                 std::string(verbose_block(2, frame_at(0x1002), "meshconv").view());
    EXPECT_EQ(c.text, expected);
    EXPECT_EQ(c.text.substr(0, kVerboseHeading.size() + 19), std::string(kVerboseHeading) + "--------- Frame # 0");
}

}  // namespace
