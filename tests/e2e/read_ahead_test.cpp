// Exports of thousands of lines, so that the reading runs far ahead of the records being
// written: MESH holds exactly the records of the lines before a read failure and the report
// is the one of that failure; a stop on an unnameable element ends the run before any read
// failure behind it; a long mesh of every value form converts byte for byte, buffered or not.
// Each case runs with the reading on a thread of its own and, on Linux, confined to one
// processor, where the reading happens on the conversion's thread: the same bytes, reports
// and statuses.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/meshconv_case.h"

namespace e2e {
namespace {

constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789";

// The five characters of an element number from 0 to 359999.
std::string name_of(std::int32_t n) {
    std::string name = "   ";
    if (n >= 10000) name[0] = kSymbols[n / 10000 - 1];
    if (n >= 1000 && n / 1000 % 10 != 0) name[1] = kSymbols[n / 1000 % 10 - 1];
    if (n >= 100 && n / 100 % 10 != 0) name[2] = kSymbols[n / 100 % 10 - 1];
    const std::int32_t rest = n % 100;
    return name + (rest < 10 ? " " : "") + std::to_string(rest);
}

std::string right_justified(const std::string& text, std::size_t width) {
    return text.size() > width ? std::string(width, '*') : std::string(width - text.size(), ' ') + text;
}

// A real of four significant digits: its field text, and the ways an export may write it.
struct Real {
    bool negative = false;
    int digits = 0;  // 1000 to 9999; 0 for zero
    int k = 0;       // value = 0.digits x 10^k

    std::string field() const {
        if (digits == 0) return "0.0000E+00";
        const std::string exponent = (k < 0 ? "-" : "+") + std::string(std::abs(k) < 10 ? "0" : "") + std::to_string(std::abs(k));
        return (negative ? "-." : "0.") + std::to_string(digits) + "E" + exponent;
    }

    std::string written(unsigned form) const {
        const std::string sign = negative ? "-" : "";
        const std::string d = std::to_string(digits);
        if (digits == 0) return form % 2 == 0 ? "0" : "0.0";
        switch (form % 7) {
            case 0: return sign + "0." + d + "E" + std::to_string(k);
            case 1: return sign + d.substr(0, 1) + "." + d.substr(1) + "e" + std::to_string(k - 1);
            case 2: return sign + d.substr(0, 1) + "." + d.substr(1) + "D" + std::to_string(k - 1);
            case 3: return sign + d.substr(0, 1) + "." + d.substr(1) + (k - 1 < 0 ? "" : "+") + std::to_string(k - 1);
            case 4: return sign + d + ".E" + std::to_string(k - 4);
            // Digits far behind the fourth, too few to move the rounding.
            case 5: return sign + d + ".00000000000000000000000000003E" + std::to_string(k - 4);
            default: return sign + "." + d + "q" + std::to_string(k);
        }
    }
};

// A generated export and the records MESH must hold for it.
struct Mesh {
    std::string head;                        // the counts and the first header line
    std::vector<std::string> element_lines;  // each with its line end
    std::vector<std::string> element_records;
    std::string middle = "CONNECTIONS\n";
    std::vector<std::string> connection_lines;
    std::vector<std::string> connection_records;

    std::string input() const {
        std::string text = head;
        for (const auto& line : element_lines) text += line;
        text += middle;
        for (const auto& line : connection_lines) text += line;
        return text;
    }
};

// One line of a block: two or three integers and four or five reals. Now and then values are
// left out (nulls, a repeat of nulls, a slash) and keep what the previous line gave them, a
// line goes on over two records, or carries extra values that are skipped.
class LineWriter {
public:
    explicit LineWriter(std::mt19937& random) : random_(random) {}

    // Writes the line for `integers` and `reals` and sets `reals` to what the read gives them.
    std::string line(const std::vector<std::int32_t>& integers, std::vector<Real>& reals) {
        std::string text;
        for (std::int32_t v : integers) text += std::to_string(v) + " ";
        const unsigned shape = random_() % 16;
        std::vector<Real> fresh(reals.size());
        for (Real& r : fresh) r = random_real();
        if (shape == 0 && seen_) {
            // Null values for the first two reals (the first comma separates): they keep the
            // previous line's.
            text += ",,,";
            fresh[0] = reals[0];
            fresh[1] = reals[1];
            for (std::size_t i = 2; i < fresh.size(); ++i) text += " " + fresh[i].written(form_++);
        } else if (shape == 1 && seen_) {
            text += "2*,";  // two repeated nulls
            fresh[0] = reals[0];
            fresh[1] = reals[1];
            for (std::size_t i = 2; i < fresh.size(); ++i) text += fresh[i].written(form_++) + (i + 1 < fresh.size() ? "," : "");
        } else if (shape == 2 && seen_) {
            // A slash after the first real ends the read: the others keep their values.
            text += fresh[0].written(form_++) + " / 99 99";
            for (std::size_t i = 1; i < fresh.size(); ++i) fresh[i] = reals[i];
        } else if (shape == 3) {
            fresh[1] = fresh[0];
            text += "2*" + fresh[0].written(form_++);
            for (std::size_t i = 2; i < fresh.size(); ++i) text += " " + fresh[i].written(form_++);
        } else {
            for (std::size_t i = 0; i < fresh.size(); ++i) {
                text += fresh[i].written(form_++);
                if (i + 1 < fresh.size()) text += shape == 4 && i == 1 ? "\r\n  " : (shape == 5 ? "\t, " : " ");
            }
            if (shape == 6) text += " 1.0 2.0 extra values are skipped";
        }
        reals = fresh;
        seen_ = true;
        return text + (shape == 7 ? "\r\n" : "\n");
    }

private:
    Real random_real() {
        Real r;
        if (random_() % 9 == 0) return r;  // zero
        r.negative = random_() % 3 == 0;
        r.digits = 1000 + static_cast<int>(random_() % 9000);
        r.k = static_cast<int>(random_() % 21) - 10;
        return r;
    }

    std::mt19937& random_;
    unsigned form_ = 0;
    bool seen_ = false;
};

Mesh generate(int elements, int connections, std::uint32_t seed) {
    std::mt19937 random(seed);
    Mesh mesh;
    mesh.head = std::to_string(elements) + " " + std::to_string(connections) + "\nELEMENTS\n";
    LineWriter element_writer(random);
    std::vector<Real> reals(5);
    for (int i = 1; i <= elements; ++i) {
        const std::int32_t attribute = static_cast<std::int32_t>(random() % 200000) - 100000;
        mesh.element_lines.push_back(element_writer.line({i, attribute}, reals));
        mesh.element_records.push_back(name_of(i) + std::string(10, ' ') + right_justified(std::to_string(attribute), 5) +
                                       reals[0].field() + reals[1].field() + "0.0000E+00" + reals[2].field() +
                                       reals[3].field() + reals[4].field());
    }
    LineWriter connection_writer(random);
    reals.assign(4, Real{});
    for (int i = 1; i <= connections; ++i) {
        const std::int32_t first = 1 + static_cast<std::int32_t>(random() % elements);
        const std::int32_t second = 1 + static_cast<std::int32_t>(random() % elements);
        const std::int32_t direction = 1 + static_cast<std::int32_t>(random() % 3);
        mesh.connection_lines.push_back(connection_writer.line({first, second, direction}, reals));
        mesh.connection_records.push_back(name_of(first) + name_of(second) + std::string(15, ' ') +
                                          right_justified(std::to_string(direction), 5) + reals[0].field() +
                                          reals[1].field() + reals[2].field() + reals[3].field() + "0.0000E+00");
    }
    return mesh;
}

std::string joined(const std::vector<std::string>& texts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += texts[i] + "\r\n";
    return out;
}

// MESH after a run that stops in front of element line `elements` (or, with `connections`,
// in front of that connection line), 0-based.
std::string mesh_before(const Mesh& mesh, std::size_t elements, std::optional<std::size_t> connections = {}) {
    std::string out = "ELEME\r\n" + joined(mesh.element_records, elements);
    if (connections) out += " \r\nCONNE\r\n" + joined(mesh.connection_records, *connections);
    return out;
}

// The whole MESH of a run that read everything.
std::string whole_mesh(const Mesh& mesh) {
    return mesh_before(mesh, mesh.element_records.size(), mesh.connection_records.size()) + " \r\n";
}

// Compares large texts by their first difference, so that a failure does not print megabytes.
void expect_same_text(const std::optional<std::string>& actual, const std::string& expected, const char* what) {
    ASSERT_TRUE(actual) << what << " is missing";
    if (*actual == expected) return;
    std::size_t at = 0;
    while (at < actual->size() && at < expected.size() && (*actual)[at] == expected[at]) ++at;
    const std::size_t from = at < 100 ? 0 : at - 100;
    ADD_FAILURE() << what << " differs at byte " << at << " (" << actual->size() << " bytes, expected "
                  << expected.size() << ")\nactual:   ..." << actual->substr(from, 200) << "\nexpected: ..."
                  << expected.substr(from, 200);
}

struct Outcome {
    test_support::ProgramResult result;
    std::optional<std::string> mesh;
    std::string export_path;
};

Outcome run(const std::string& input, Mode mode) {
    test_support::TempDir dir;
    dir.write_file("mesh_export.txt", input);
    auto env = program_environment();
    if (mode.buffered) env.set("FORT_BUFFERED", "yes");
    Outcome r{run_meshconv(dir, env, mode_prefix(mode)), dir.read_file("MESH"), dir.full_path_of("mesh_export.txt")};
    return r;
}

std::string report_line(int number, const std::string& path) {
    const char* text = number == 24 ? "end-of-file during read" : number == 59 ? "list-directed I/O syntax error"
                                                                             : "input conversion error";
    return "forrtl: severe (" + std::to_string(number) + "): " + text + ", unit 1, file " + path + "\r\n";
}

// A line that fails to read, in place of line `at` of a block.
enum class Broken { Syntax59, Conversion64, EndOfFile24 };

struct FailureCase {
    const char* name;
    bool in_connections;
    std::size_t at;  // 0-based line of the block
    Broken broken;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ReadAheadFailure : public ::testing::TestWithParam<std::tuple<FailureCase, Mode>> {};

// The reading has long passed the failing line when the records before it are written; the
// report still comes after all of them, and is the only thing on standard error.
TEST_P(ReadAheadFailure, MeshHoldsTheRecordsBeforeTheFailingLine) {
    const auto& [c, mode] = GetParam();
    SKIP_UNLESS_CONFINABLE(mode);
    Mesh mesh = generate(3000, 4000, 7);
    std::vector<std::string>& lines = c.in_connections ? mesh.connection_lines : mesh.element_lines;
    int number = 0;
    switch (c.broken) {
        case Broken::Syntax59:
            lines[c.at] = "1 2 3 4.0 5.0x 6 7 8\n";
            number = 59;
            break;
        case Broken::Conversion64:
            lines[c.at] = "1 2 1E400 4 5 6 7 8\n";
            number = 64;
            break;
        case Broken::EndOfFile24:
            // The export ends inside the line.
            lines[c.at] = "1 2 3.0";
            lines.resize(c.at + 1);
            if (!c.in_connections) {
                mesh.middle.clear();
                mesh.connection_lines.clear();
            }
            number = 24;
            break;
    }
    const Outcome r = run(mesh.input(), mode);
    EXPECT_TRUE(r.result.exited_with(number)) << r.result.describe_end() << "\n" << r.result.err;
    const std::string expected_line = report_line(number, r.export_path);
    EXPECT_EQ(r.result.err.substr(0, r.result.err.find('\n') + 1), expected_line);
    EXPECT_EQ(r.result.err.find("forrtl", 1), std::string::npos) << "a second report:\n" << r.result.err;
    const std::string expected = c.in_connections ? mesh_before(mesh, mesh.element_records.size(), c.at)
                                                  : mesh_before(mesh, c.at);
    expect_same_text(r.mesh, expected, "MESH");
}

const FailureCase kFailures[] = {
    {"FirstElement59", false, 0, Broken::Syntax59},
    {"MiddleElement59", false, 1777, Broken::Syntax59},
    {"MiddleElement24", false, 2049, Broken::EndOfFile24},
    {"MiddleElement64", false, 1024, Broken::Conversion64},
    {"FirstConnection24", true, 0, Broken::EndOfFile24},
    {"MiddleConnection59", true, 2500, Broken::Syntax59},
    {"MiddleConnection24", true, 3333, Broken::EndOfFile24},
    {"LastConnection59", true, 3999, Broken::Syntax59},
};

// These names leave the unbuffered mode unnamed ("Case", "CaseBuffered", "CaseOneProcessor").
std::string failure_name(const ::testing::TestParamInfo<std::tuple<FailureCase, Mode>>& info) {
    const Mode mode = std::get<1>(info.param);
    return std::string(std::get<0>(info.param).name) + (mode.buffered ? "Buffered" : "") +
           (mode.one_processor ? "OneProcessor" : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadAheadFailure,
                         ::testing::Combine(::testing::ValuesIn(kFailures), ::testing::ValuesIn(kModes)), failure_name);

constexpr int kUnnameableStatus = 90;

std::string overflow_message(std::int32_t number) {
    return "NUMBER OF ELEMENTS READ SO FAR, " + std::to_string(number) +
           ", EXCEEDS ALLOWABLE MAXIMUM OF 359999 ELEMENTS.\r\nMODIFICATION OF THIS PROGRAM IS NECESSARY TO CONTINUE.\r\n";
}

class ReadAheadOrder : public ::testing::TestWithParam<Mode> {};

// A read failure in front of an unnameable element ends the run: the element is never reached.
TEST_P(ReadAheadOrder, ReadFailureBeforeAnUnnameableElementEndsTheRun) {
    SKIP_UNLESS_CONFINABLE(GetParam());
    Mesh mesh = generate(3000, 10, 11);
    mesh.element_lines[1500] = "1501 1 1.0 2.5x 0 0 0\n";
    mesh.element_lines[2500] = "360000 1 1 1 1 1 1\n";
    const Outcome r = run(mesh.input(), GetParam());
    EXPECT_TRUE(r.result.exited_with(59)) << r.result.describe_end() << "\n" << r.result.err;
    EXPECT_EQ(r.result.err.substr(0, r.result.err.find('\n') + 1), report_line(59, r.export_path));
    EXPECT_EQ(r.result.err.find("NUMBER OF ELEMENTS"), std::string::npos) << r.result.err;
    expect_same_text(r.mesh, mesh_before(mesh, 1500), "MESH");
}

// An unnameable element number stops the run at its line: MESH holds the records of the
// lines before it and the stop's message, and nothing the reading met behind the line (a read
// failure, the export's early end) is reported. The queue's chunks hold 4096 lines: past
// them, the line's record slot has held an older line's record.
struct StopCase {
    const char* name;
    int elements;
    int connections;
    std::uint32_t seed;
    bool in_connections;
    std::size_t at;     // 0-based line of the block
    const char* line;   // put there
    std::int32_t number;  // the number the stop's message names
    const char* behind = nullptr;        // put on the next line: a read failure that is never reported
    std::optional<std::size_t> cut_at{};  // the export ends after this many lines of the block
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

const StopCase kStops[] = {
    {"ElementBeforeAReadFailure", 3000, 10, 13, false, 1200, "360000 1 1 1 1 1 1\n", 360000, "1202 1 1.0 2.5x 0 0 0\n"},
    {"ConnectionBeforeTheEndOfTheExport", 500, 3000, 17, true, 2222, "1 400000 1 1 1 1 1\n", 400000, nullptr, 2600},
    {"ElementInAReusedSlot", 6000, 10, 19, false, 4600, "360000 1 1 1 1 1 1\n", 360000},
    {"FirstOfAConnectionInAReusedSlot", 500, 6000, 23, true, 5000, "370000 2 1 1 1 1 1\n", 370000},
    {"SecondOfAConnectionInAReusedSlot", 500, 6000, 29, true, 4700, "2 380000 1 1 1 1 1\n", 380000},
};

class ReadAheadStop : public ::testing::TestWithParam<std::tuple<StopCase, Mode>> {};

TEST_P(ReadAheadStop, UnnameableNumberStopsTheRunAtItsLine) {
    const auto& [c, mode] = GetParam();
    SKIP_UNLESS_CONFINABLE(mode);
    Mesh mesh = generate(c.elements, c.connections, c.seed);
    std::vector<std::string>& lines = c.in_connections ? mesh.connection_lines : mesh.element_lines;
    lines[c.at] = c.line;
    if (c.behind != nullptr) lines[c.at + 1] = c.behind;
    if (c.cut_at) lines.resize(*c.cut_at);
    const Outcome r = run(mesh.input(), mode);
    EXPECT_TRUE(r.result.exited_with(kUnnameableStatus)) << r.result.describe_end() << "\n" << r.result.err;
    EXPECT_EQ(r.result.err, overflow_message(c.number));
    const std::string before = c.in_connections ? mesh_before(mesh, mesh.element_records.size(), c.at)
                                                : mesh_before(mesh, c.at);
    expect_same_text(r.mesh, before + overflow_message(c.number), "MESH");
}

std::string stop_name(const ::testing::TestParamInfo<std::tuple<StopCase, Mode>>& info) {
    return std::string(std::get<0>(info.param).name) + mode_name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadAheadStop, ::testing::Combine(::testing::ValuesIn(kStops), ::testing::ValuesIn(kModes)),
                         stop_name);

// Tens of thousands of lines in every value form, nulls, repeats and slashes among them.
TEST_P(ReadAheadOrder, LongMeshConvertsByteForByte) {
    SKIP_UNLESS_CONFINABLE(GetParam());
    const Mesh mesh = generate(20000, 45000, 20240611);
    const Outcome r = run(mesh.input(), GetParam());
    EXPECT_TRUE(r.result.exited_with(0)) << r.result.describe_end() << "\n" << r.result.err;
    EXPECT_EQ(r.result.err, "");
    expect_same_text(r.mesh, whole_mesh(mesh), "MESH");
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadAheadOrder, ::testing::ValuesIn(kModes), [](const ::testing::TestParamInfo<Mode>& info) {
    return mode_name(info.param);
});

}  // namespace
}  // namespace e2e
