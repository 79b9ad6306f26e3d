// The listing as it lands in a report buffer, walked on this process's own stack: from the
// current context and from a fault, terse and verbose, cut at the end of a nearly full report.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "fault_helper/fault_raisers.h"
#include "platform/exceptions.h"
#include "platform/module_table.h"
#include "platform/stack_walk.h"
#include "runtime/report/report_area.h"
#include "runtime/traceback/text_writer.h"
#include "runtime/traceback/traceback.h"
#include "runtime/traceback/traceback_format.h"

namespace {

using runtime::kReportAreaSize;
namespace listing = runtime::listing;

constexpr std::string_view kReportLine = "forrtl: severe (29): file not found, unit 1, file /tmp/mesh_export.txt\r\n";

// A full report area holding `text`.
struct ReportBuffer {
    explicit ReportBuffer(std::string_view text) : area(kReportAreaSize), writer(area) { writer.append(text); }
    ReportBuffer(const ReportBuffer&) = delete;
    std::string_view text() const { return writer.view(); }

    std::vector<char> area;
    runtime::TextWriter writer;
};

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end + 1 - start));
        start = end + 1;
    }
    return lines;
}

// Image cut to 17, PC, then "Unknown" for routine, line and source.
const std::regex kRow("[ -~]{17}  [0-9A-F]{16}  Unknown {15}Unknown  Unknown\n");
// This executable's name, whole and cut to the Image column.
#if defined(_WIN32)
constexpr std::string_view kExecutable = "meshconv_unit_tests.exe";
#else
constexpr std::string_view kExecutable = "meshconv_unit_tests";
#endif
constexpr std::string_view kImage = kExecutable.substr(0, 17);

TEST(TracebackListing, TerseFromTheCurrentContextIsTheHeaderAndOneRowPerFrame) {
    ReportBuffer buffer(kReportLine);
    runtime::write_listing(buffer.writer, nullptr, false);
    const std::string_view text = buffer.text();
    ASSERT_EQ(text.substr(0, kReportLine.size()), kReportLine);
    const std::vector<std::string> lines = lines_of(text.substr(kReportLine.size()));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], listing::terse_header());
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], kRow)) << lines[i];
    // The first frames are the reporting code's own, in this executable.
    EXPECT_EQ(lines[1].substr(0, 17), kImage);
}

TEST(TracebackListing, VerboseFromTheCurrentContextHasBlocksButNoRegisterDump) {
    ReportBuffer buffer(kReportLine);
    runtime::write_listing(buffer.writer, nullptr, true);
    const std::string text(buffer.text().substr(kReportLine.size()));
    ASSERT_EQ(text.substr(0, listing::kVerboseHeading.size()), listing::kVerboseHeading);
    EXPECT_EQ(text.find("Hex Dump"), std::string::npos);
    const std::regex block_start("--------- Frame # ([0-9]+) ---------------------------------------\n");
    int expected = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), block_start); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ(std::stoi((*it)[1]), expected++);
    }
    EXPECT_GE(expected, 3);
    EXPECT_NE(text.find("Image:         " + std::string(kExecutable) + "\n"), std::string::npos);
    // The outermost frame returns nowhere.
    EXPECT_NE(text.find("Return.Offset:   0000000000000000  Return.Segment:   0000  Return.Mode:   AddrModeFlat\n"),
              std::string::npos);
}

TEST(TracebackListing, ANearlyFullReportIsCutAtItsRoomAndEndsWithTheOverflowNotice) {
    const std::string_view header = listing::terse_header();
    // Room for nothing, for part of the header, for the header, a row and part of the next.
    for (const std::size_t room : {std::size_t{0}, std::size_t{43}, std::size_t{88 + 76 + 10}}) {
        const std::string filler(kReportAreaSize - listing::kReserve - room, 'x');
        ReportBuffer buffer(filler);
        runtime::write_listing(buffer.writer, nullptr, false);
        const std::string_view text = buffer.text();
        ASSERT_EQ(text.size(), kReportAreaSize - 1) << room;
        EXPECT_EQ(text.substr(filler.size() + room), listing::kOverflowNotice) << room;
        const std::string_view written = text.substr(filler.size(), room);
        EXPECT_EQ(written.substr(0, 88), header.substr(0, std::min<std::size_t>(room, 88))) << room;
        if (room > 88) {
            EXPECT_TRUE(std::regex_match(std::string(written.substr(88, 76)), kRow)) << written;
            EXPECT_EQ(written.substr(88, 17), kImage);
        }
    }
}

// A fault whose instruction is on no frame of the stack: the walk finds nowhere to start.
TEST(TracebackListing, AWalkThatCannotStartLeavesOnlyTheAbnormalTerminationNotice) {
    platform::FaultRecord fault(0xC0000005u, 1, nullptr);
    ReportBuffer buffer(kReportLine);
    runtime::write_listing(buffer.writer, &fault, false);
    EXPECT_EQ(buffer.text().substr(kReportLine.size()), listing::kAbnormalNotice);
}

// Listings made by the fault filter while the fault is handled, into report areas made
// before it: like the program's own filter, this one takes nothing from the heap.
struct FaultListings {
    platform::FaultRecord fault{0, 0, nullptr};
    ReportBuffer terse{kReportLine};
    ReportBuffer verbose{kReportLine};
};

FaultListings* g_listings = nullptr;

platform::FaultAnswer list_the_fault(const platform::FaultRecord& fault) {
    g_listings->fault = fault;
    runtime::write_listing(g_listings->terse.writer, &fault, false);
    runtime::write_listing(g_listings->verbose.writer, &fault, true);
    return platform::FaultAnswer::Handled;
}

std::string hex16(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
    return text;
}

TEST(TracebackListing, FromAFaultStartsAtTheFaultingInstruction) {
    FaultListings listings;
    g_listings = &listings;
    ASSERT_FALSE(platform::run_guarded(fault_raisers::null_write, list_the_fault));
    const std::string pc = hex16(listings.fault.address);

    const std::vector<std::string> rows = lines_of(listings.terse.text().substr(kReportLine.size()));
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], listing::terse_header());
    EXPECT_EQ(rows[1], std::string(kImage) + "  " + pc + "  Unknown               Unknown  Unknown\n");

    const std::string v(listings.verbose.text().substr(kReportLine.size()));
    const std::size_t dump_end = v.find(listing::kVerboseHeading);
    ASSERT_NE(dump_end, std::string::npos);
    const std::string dump = v.substr(0, dump_end);
    EXPECT_EQ(dump.substr(0, 52), "\nHex Dump Of Exception Record Context Information:\n\n");
    for (const char* group : {"Control and Status", "Integer", "Segment", "XMM"}) {
        EXPECT_NE(dump.find(std::string("Exception Context:  Processor ") + group + " Registers.\n\n"), std::string::npos)
            << group;
    }
    EXPECT_NE(dump.find("Rip: " + pc + "  Rsp: " + hex16(listings.fault.registers.rsp)), std::string::npos);
    EXPECT_NE(dump.find("Rax: 0000000000000000"), std::string::npos);
    const std::string first_block = v.substr(dump_end + listing::kVerboseHeading.size());
    EXPECT_EQ(first_block.substr(0, 19), "--------- Frame # 0");
    EXPECT_NE(first_block.find("PC:            " + pc + "\n"), std::string::npos);
    EXPECT_NE(first_block.find("Stack.Offset:    " + hex16(listings.fault.registers.rsp)), std::string::npos);
}

// The module table full: more modules than it holds were there at the start. The one past its
// capacity is refused and the ones before keep their names, so that a fault's listing still
// names its module; an address at a module's end belongs to the module after it, or to none.
// Run in a process of its own, since the table lasts as long as the process.
// With `modules_first`, the process's own modules are taken first (as at the start of a run);
// otherwise the table starts empty and must take exactly its capacity.
std::string problems_of_a_full_module_table(bool modules_first) {
    namespace table = platform::module_table;
    std::string problems;
    const auto note = [&](const std::string& problem) { problems += problem + "\n"; };
    char storage[256];
    const auto own = reinterpret_cast<std::uintptr_t>(&problems_of_a_full_module_table);
    if (modules_first && platform::module_file_name(own, storage) != kExecutable) {
        note("the executable is not named before the table fills");
    }

    // Modules of 16 bytes side by side in the first page, which no process maps.
    constexpr std::uintptr_t kFirst = 0x1000;
    constexpr std::uintptr_t kSize = 16;
    const auto fake_name = [](std::size_t i) { return "module-" + std::to_string(i); };
    std::size_t added = 0;
    while (added <= table::kCapacity &&
           table::add(kFirst + added * kSize, kFirst + (added + 1) * kSize, fake_name(added))) {
        ++added;
    }
    if (modules_first ? added == 0 || added >= table::kCapacity : added != table::kCapacity) {
        note("the table took " + std::to_string(added) + " modules");
    }
    if (table::add(0x9000, 0x9010, "one-more")) note("a module past the capacity was taken");
    if (table::name_at(0x9000)) note("the refused module has a name");

    for (std::size_t i = 0; i < added; ++i) {
        const auto at = kFirst + i * kSize;
        const auto start = table::name_at(at);
        const auto last = table::name_at(at + kSize - 1);
        if (!start || *start != fake_name(i) || !last || *last != fake_name(i)) {
            note("module " + std::to_string(i) + " lost its name: " + std::string(start.value_or("(none)")));
        }
    }
    // The end of the last module is no module's.
    if (const auto past = table::name_at(kFirst + added * kSize)) note("the last module's end is named " + std::string(*past));
    if (!modules_first) return problems;
    if (platform::module_file_name(own, storage) != kExecutable) note("the executable lost its name");

    FaultListings listings;
    g_listings = &listings;
    if (platform::run_guarded(fault_raisers::null_write, list_the_fault)) note("the null write did not fault");
    const std::vector<std::string> rows = lines_of(listings.terse.text().substr(kReportLine.size()));
    if (rows.size() < 2 || rows[1].substr(0, kImage.size()) != kImage) {
        note("the fault's listing does not name the executable:\n" + std::string(listings.terse.text()));
    }
    return problems;
}

TEST(ModuleTable, FullAtTheStartRefusesTheOnePastItsCapacityAndKeepsTheNamesBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool modules_first : {false, true}) {
        EXPECT_EXIT(
            {
                const std::string problems = problems_of_a_full_module_table(modules_first);
                std::fputs(problems.c_str(), stderr);
                std::fflush(stderr);
                std::_Exit(problems.empty() ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << (modules_first ? "the process's modules first" : "from an empty table");
    }
}

// Modules that meet: the address where one ends is the next one's first.
TEST(ModuleTable, AnAddressAtAModulesEndBelongsToTheNextModuleOrToNone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            namespace table = platform::module_table;
            std::string problems;
            if (!table::add(0x2000, 0x2100, "first") || !table::add(0x2100, 0x2200, "second")) problems += "not taken\n";
            if (table::name_at(0x20FF).value_or("") != "first") problems += "0x20FF is not the first's\n";
            if (table::name_at(0x2100).value_or("") != "second") problems += "0x2100 is not the second's\n";
            if (table::name_at(0x21FF).value_or("") != "second") problems += "0x21FF is not the second's\n";
            if (table::name_at(0x2200)) problems += "0x2200 is named " + std::string(*table::name_at(0x2200)) + "\n";
            if (table::name_at(0x1FFF)) problems += "0x1FFF is named\n";
            std::fputs(problems.c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(problems.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
