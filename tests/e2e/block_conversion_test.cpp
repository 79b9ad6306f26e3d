// The buffered conversion on several processors against the conversion on one thread: exports
// whose reads cross lines (a read continued on the next line, a slash, blank lines, null values
// that keep the line before's values), failures late in the export, a guess of where the
// connection lines begin that is wrong, and lines longer than a block, each converted with
// blocks so small that every such place falls on a cut between blocks. MESH, standard error
// and the status are those of the run without buffering, byte for byte.
#include <cstdint>
#include <string>
#include <vector>

#include "e2e/meshconv_case.h"

namespace e2e {
namespace {

using test_support::ProgramResult;
using test_support::TempDir;

// A plain element line and a plain connection line, with values that differ line by line.
std::string element_line(int i) {
    return std::to_string(i) + " " + std::to_string(i % 7 + 1) + " " + std::to_string(i * 0.37) + " -" +
           std::to_string(i % 13) + ".5E-3 " + std::to_string(1000 + i) + " 0.0 " + std::to_string(i % 5) + "\n";
}
std::string connection_line(int i, int elements) {
    elements = elements > 0 ? elements : 50;
    return std::to_string(i % elements + 1) + " " + std::to_string((i * 7) % elements + 1) + " " +
           std::to_string(i % 3 + 1) + " " + std::to_string(i * 0.011) + " 2.5 -1.25E+2 " + std::to_string(i % 9) + "\n";
}

// An export of `elements` and `connections` plain lines, line `at` of the element lines (or,
// negative, of the connection lines from the end) replaced by `odd`.
struct Export {
    int elements = 120;
    int connections = 150;
    std::vector<std::pair<int, std::string>> element_odd;     // (index, text) replacing that line
    std::vector<std::pair<int, std::string>> connection_odd;
    std::string counts;   // instead of the counts line and first header
    std::string middle = "CONNECTIONS\n";
    std::string tail;     // behind the connection lines

    std::string text() const {
        std::string out = counts.empty() ? std::to_string(elements) + " " + std::to_string(connections) + "\nELEMENTS\n" : counts;
        for (int i = 0; i < elements; ++i) {
            std::string line = element_line(i + 1);
            for (const auto& [at, odd] : element_odd) {
                if (at == i) line = odd;
            }
            out += line;
        }
        out += middle;
        for (int i = 0; i < connections; ++i) {
            std::string line = connection_line(i, elements);
            for (const auto& [at, odd] : connection_odd) {
                if (at == i) line = odd;
            }
            out += line;
        }
        return out + tail;
    }
};

struct Case {
    const char* name;
    Export mesh;
    std::vector<std::pair<std::string, std::string>> settings;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    all.push_back({"Plain", {}, {}});
    // MESH's records end with one byte, which the workers store behind each record.
    all.push_back({"LfRecords", {}, {{"FOR_FMT_TERMINATOR", "LF:2"}}});
    all.push_back({"CrRecords", {}, {{"FOR_FMT_TERMINATOR", "CRLF;CR:2"}}});
    {
        Export e;  // a read that goes on over three lines, one of them blank
        e.element_odd = {{40, "41 2 1.5\n\n  2.5 3.5\n4.5 5.5\n"}};
        e.connection_odd = {{70, "1 2\n3 4.0 5.0 6.0\n7.0\n"}};
        all.push_back({"ContinuedReads", e, {}});
    }
    {
        Export e;  // a slash keeps the previous line's values for the rest; nulls keep them too
        e.element_odd = {{10, "11 1 9.0 /\n"}, {11, "12,,7.0,,,,,\n"}, {12, ",,,,,,,\n"}, {50, "51 3 2*4.25 3*\n"}};
        e.connection_odd = {{0, ",,,,,,,\n"}, {20, "5 6 /\n"}, {21, "7 8 1 ,, 3.0 /\n"}};
        all.push_back({"SlashesNullsAndRepeats", e, {}});
    }
    {
        Export e;  // blank lines between lines, CR LF ends, tabs and trailing CRs
        e.element_odd = {{5, "\n\n6 1 1.0 2.0 3.0 4.0 5.0\n"}, {6, "7\t1\t1.0\t2.0\t3.0\t4.0\t5.0\r\r\n"}, {7, "8 1 1 2 3 4 5\r\n"}};
        all.push_back({"BlankLinesAndLineEnds", e, {}});
    }
    {
        Export e;  // the header of the connections a line later than the counts say
        e.element_odd = {{3, "4 1 1.0 2.0\n3.0 4.0 5.0\n"}};
        e.counts = "120\n  150\nELEMENTS\n";
        all.push_back({"GuessShiftedByContinuedLines", e, {}});
    }
    {
        Export e;  // a line much longer than a block
        e.element_odd = {{60, "61 1" + std::string(300, ' ') + "1.0 2.0 3.0 4.0 5.0\n"}};
        e.connection_odd = {{100, std::string(500, ' ') + "1 2 3 1.0 2.0 3.0 4.0\n"}};
        all.push_back({"LongLines", e, {}});
    }
    {
        Export e;
        e.element_odd = {{110, "111 1 1.0 2.0 x3.0 4.0 5.0\n"}};
        all.push_back({"BadValueLate", e, {}});
    }
    {
        Export e;
        e.connection_odd = {{140, "1 2 3 1.0 2.0 3.0 4.0.5\n"}};
        all.push_back({"BadValueInTheLastBlock", e, {}});
    }
    {
        Export e;
        e.element_odd = {{90, "360000 1 1.0 2.0 3.0 4.0 5.0\n"}};
        all.push_back({"UnnameableElementLate", e, {}});
        e.element_odd = {{90, "4665600 1 1.0 2.0 3.0 4.0 5.0\n"}};
        all.push_back({"UnnameableExtendedElement", e, {{"MESHCONV_EXTENDED_NAMES", "yes"}}});
        e.element_odd = {{90, "360000 1 1.0 2.0 3.0 4.0 5.0\n"}};
        all.push_back({"ExtendedNames", e, {{"MESHCONV_EXTENDED_NAMES", "yes"}}});
    }
    {
        Export e;  // three lines announced that are not there
        e.counts = "120 153\nELEMENTS\n";
        all.push_back({"EndOfFileDuringRead", e, {}});
        e.counts = "120 150\nELEMENTS\n";
        e.connection_odd = {{149, "1 2 3 1.0 2.0"}};  // the last line without its end, a read left short
        all.push_back({"LastLineUnterminatedAndShort", e, {}});
        e.connection_odd = {{149, "1 2 3 1.0 2.0 3.0 4.0"}};
        all.push_back({"LastLineUnterminated", e, {}});
        e.connection_odd = {{100, "\x1a\n"}};
        all.push_back({"EndMark", e, {}});
    }
    {
        Export e;  // names given twice, missing and self-connections, found at their lines
        e.element_odd = {{30, "5 1 1.0 2.0 3.0 4.0 5.0\n"}, {100, "5 1 1.0\n 2.0 3.0 4.0 5.0\n"}};
        e.connection_odd = {{10, "500 1 1 1.0 2.0 3.0 4.0\n"}, {120, "7 7 1 1.0 2.0 3.0 4.0\n"}};
        all.push_back({"NamesCheck", e, {{"MESHCONV_CHECK", "yes"}}});
    }
    {
        Export e;  // values no simulator can use, one on a continued line, found at their lines
        e.element_odd = {{20, "21 1 -1.0 2.0 3.0 4.0 5.0\n"}, {60, "61 1 1.0 NAN\n 3.0 4.0 5.0\n"}};
        e.connection_odd = {{15, "1 2 3 0.0 0.0 3.0 0.5\n"}, {80, "1 2 3 1.0 2.0 3.0 1.5\n"}};
        all.push_back({"ValuesCheck", e, {{"MESHCONV_CHECK", "yes"}}});
    }
    {
        Export e;  // no element lines; lines behind the last counted one
        e.elements = 0;
        e.connections = 40;
        e.counts = "0 40\nELEMENTS\n";
        e.tail = "9 9 9 9.0 9.0 9.0 9.0\ngarbage\n";
        all.push_back({"NoElementsAndTrailingLines", e, {}});
    }
    return all;
}

class BlockConversion : public testing::Test {
protected:
    void SetUp() override {
        if (!native_build()) GTEST_SKIP() << "compared on the build's own platform";
    }

    ProgramResult convert(const std::string& input, const std::vector<std::pair<std::string, std::string>>& settings,
                          std::vector<std::string> prefix = {}) {
        dir_.write_file("mesh_export.txt", input);
        std::filesystem::remove(dir_.path() / "MESH");
        auto env = program_environment();
        env.set("FOR_DISABLE_STACK_TRACE", "yes");
        for (const auto& [name, value] : settings) env.set(name, value);
        return run_meshconv(dir_, env, std::move(prefix));
    }

    std::string mesh() { return dir_.read_file("MESH").value_or("(none)"); }

    TempDir dir_;
};

TEST_F(BlockConversion, EveryBlockSizeGivesTheMeshReportAndStatusOfOneThread) {
    for (const Case& c : cases()) {
        const std::string input = c.mesh.text();
        const ProgramResult reference = convert(input, c.settings);
        const std::string reference_mesh = mesh();
        for (const char* block : {"16", "37", "100", "1000", ""}) {
            auto settings = c.settings;
            settings.emplace_back("FORT_BUFFERED", "yes");
            if (*block != '\0') settings.emplace_back("MESHCONV_TEST_BLOCK_BYTES", block);
            const ProgramResult run = convert(input, settings);
            const std::string where = std::string(c.name) + ", blocks of " + (*block ? block : "the default size");
            EXPECT_EQ(run.end, reference.end) << where << ": " << run.describe_end();
            EXPECT_EQ(run.exit_status, reference.exit_status) << where << "\n" << run.err;
            EXPECT_EQ(run.err, reference.err) << where;
            EXPECT_TRUE(mesh() == reference_mesh) << where << "\n" << mesh() << "\n-- expected --\n" << reference_mesh;
        }
    }
}

// The cases themselves end as they should: so that a reference that went wrong the same way
// in both runs cannot pass.
TEST_F(BlockConversion, TheCasesEndAsTheyShould) {
    const std::vector<std::pair<const char*, int>> statuses = {
        {"Plain", 0}, {"ContinuedReads", 0}, {"SlashesNullsAndRepeats", 0}, {"LongLines", 0},
        {"BadValueLate", 59}, {"BadValueInTheLastBlock", 59}, {"UnnameableElementLate", 90},
        {"UnnameableExtendedElement", 90}, {"ExtendedNames", 0}, {"EndOfFileDuringRead", 24},
        {"LastLineUnterminatedAndShort", 24}, {"LastLineUnterminated", 0}, {"EndMark", 24}, {"NamesCheck", 91},
        {"ValuesCheck", 93},
    };
    for (const Case& c : cases()) {
        for (const auto& [name, status] : statuses) {
            if (std::string(name) != c.name) continue;
            auto settings = c.settings;
            settings.emplace_back("FORT_BUFFERED", "yes");
            settings.emplace_back("MESHCONV_TEST_BLOCK_BYTES", "37");
            const ProgramResult run = convert(c.mesh.text(), settings);
            EXPECT_TRUE(run.exited_with(status)) << c.name << ": " << run.describe_end() << "\n" << run.err;
            if (std::string(name) == "ValuesCheck") {
                // The value on the continued line is found at the line its read began on.
                EXPECT_NE(run.err.find("(109): element with a value that is not finite, name \"   61\", element 61, "
                                       "heat-exchange area NaN, export line 63"),
                          std::string::npos)
                    << run.err;
            }
        }
    }
}

}  // namespace
}  // namespace e2e
