// libFuzzer target: arbitrary bytes as mesh_export.txt, read in the order the conversion
// reads them (two counts, a header, element lines, a header, connection lines) and written
// through the MESH layouts into memory, with the standard or the extended names (as
// MESHCONV_EXTENDED_NAMES picks them) and the check (MESHCONV_CHECK) compared with the names
// the records show and with the values judged one by one. A reported failure ends one input, as it would end
// the run; anything else the sanitizers or the checks below notice is a finding.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "convert/element_name.h"
#include "convert/export_blocks.h"
#include "convert/mesh_records.h"
#include "convert/read_ahead.h"
#include "convert/mesh_layouts.h"
#include "convert/mesh_check.h"
#include "platform/float_control.h"
#include "record_io/read/free_form_reader.h"
#include "record_io/read/plain_values.h"
#include "record_io/write/record_plan.h"
#include "record_io/write/record_writer.h"

namespace {

using record_io::InputItem;
using record_io::OutputItem;

// Counts are clamped so that one input stays short.
constexpr std::int32_t kMaxLines = 64;

const convert::layouts::MeshPlans& plans() {
    static const convert::layouts::MeshPlans compiled = convert::layouts::compile_mesh_plans();
    return compiled;
}

struct ReportedFailure {
    int number;
};

// Unit 1 reads the input; unit 2 collects the MESH bytes. Both turn a failure into an exception.
class MemoryChannel final : public record_io::ByteSink,
                            public record_io::ByteSource,
                            public record_io::FailureRoute {
public:
    explicit MemoryChannel(std::string_view input = {}) : input_(input) {}
    std::string file;

    record_io::ReadResult read(std::span<char> into) override {
        const std::size_t n = std::min(into.size(), input_.size() - pos_);
        if (n != 0) std::memcpy(into.data(), input_.data() + pos_, n);
        pos_ += n;
        return {n, 0};
    }
    record_io::ErrorCode write(std::span<const char> bytes) override {
        file.append(bytes.data(), bytes.size());
        return 0;
    }
    record_io::ErrorCode flush() override { return 0; }
    record_io::ErrorCode set_end() override { return 0; }  // bytes are only ever appended
    [[noreturn]] void fail(int number, record_io::ErrorCode) override { throw ReportedFailure{number}; }

private:
    std::string_view input_;
    std::size_t pos_ = 0;
};

[[noreturn]] void finding(const char* what) {
    (void)what;  // visible in the debugger; the trap makes libFuzzer keep the input
    __builtin_trap();
}

// An integer field must read back as the value, or be asterisks when the value does not fit.
void check_integer(std::string_view field, std::int32_t value) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto length = static_cast<std::size_t>(end - digits);
    if (length > field.size()) {
        if (field.find_first_not_of('*') != std::string_view::npos) finding("integer field without asterisks");
        return;
    }
    if (field.substr(field.size() - length) != std::string_view(digits, length) ||
        field.substr(0, field.size() - length).find_first_not_of(' ') != std::string_view::npos)
        finding("integer field does not read back");
}

// An exponent field of width 10 with 4 digits must carry the value's sign, and its digits
// must lie within half a unit of the fourth digit of the value. Checked for normal values;
// NaN, infinities and zero have fixed spellings.
void check_real(std::string_view field, double value) {
    if (std::isnan(value)) {
        if (field != "       NaN") finding("NaN field");
        return;
    }
    if (std::isinf(value)) {
        if (field != (value > 0 ? "  Infinity" : " -Infinity")) finding("infinity field");
        return;
    }
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool zero = (bits << 1) == 0;
    const bool subnormal = !zero && ((bits >> 52) & 0x7FF) == 0;
    if (zero) {
        if (field != "0.0000E+00") finding("zero field");
        return;
    }
    // The sign from the bits: in the flush mode a comparison sees a subnormal as zero.
    if (((bits >> 63) != 0) != (field[0] == '-')) finding("sign of a real field");
    if (subnormal) return;
    // "0.dddd" or "-.dddd", then "E+kk", "E-kk", "+kkk" or "-kkk".
    const std::size_t point = field.find('.');
    if (point == std::string_view::npos || field.size() - point < 6) finding("real field without its point");
    std::string text = "0." + std::string(field.substr(point + 1, 4)) + "e";
    std::string_view exponent = field.substr(point + 5);
    if (!exponent.empty() && exponent[0] == 'E') exponent.remove_prefix(1);
    if (!exponent.empty() && exponent[0] == '+') exponent.remove_prefix(1);
    text += exponent;
    // Read back wider than double: the largest value shows as 0.1798+309, beyond its range.
    long double shown = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), shown).ec != std::errc())
        finding("real field does not parse");
    // The four digits hold the magnitude to within 5e-4 of itself (the first digit is at least 1).
    const long double magnitude = std::fabs(static_cast<long double>(value));
    if (std::fabs(shown - magnitude) > 5.0001e-4L * magnitude) finding("real field does not read back");
}

// The findings of the names check worked out from the names as the records show them.
struct NamesSeen {
    std::set<std::string, std::less<>> given;
    std::vector<convert::NamesCheck::Finding> found[convert::kNameFindingKinds];

    void add(convert::NameFinding kind, std::string_view name, std::int32_t number, std::int32_t other, std::uint64_t line) {
        convert::NamesCheck::Finding f{};
        name.copy(f.name.data(), f.name.size());
        f.number = number;
        f.other_number = other;
        f.line = line;
        found[static_cast<std::size_t>(kind)].push_back(f);
    }
    void element(std::string_view name, std::int32_t number, std::uint64_t line) {
        if (!given.emplace(name).second) add(convert::NameFinding::DuplicateName, name, number, 0, line);
    }
    void connection(std::string_view first, std::string_view second, std::int32_t a, std::int32_t b, std::uint64_t line) {
        if (!given.contains(first)) add(convert::NameFinding::MissingElement, first, a, 0, line);
        if (!given.contains(second) && second != first) add(convert::NameFinding::MissingElement, second, b, 0, line);
        if (first == second) add(convert::NameFinding::SelfConnection, first, a, b, line);
    }
    // The check must have found the same, kind by kind, and listed the first of them.
    void compare(const convert::NamesCheck& check) const {
        for (std::size_t k = 0; k < convert::kNameFindingKinds; ++k) {
            const auto& kind = check.findings(static_cast<convert::NameFinding>(k));
            if (kind.total != found[k].size()) finding("names check: another number of findings");
            for (std::size_t i = 0; i < found[k].size() && i < convert::NamesCheck::kListed; ++i) {
                const auto& a = kind.listed[i];
                const auto& b = found[k][i];
                if (a.name != b.name || a.number != b.number || a.other_number != b.other_number || a.line != b.line)
                    finding("names check: another finding");
            }
        }
        const int expected = !found[0].empty() ? 91 : !found[1].empty() ? 92 : !found[2].empty() ? 93 : 0;
        if (check.status() != expected) finding("names check: another status");
    }
};

// The findings of the values check worked out value by value, a subnormal taken as zero.
struct ValuesSeen {
    struct Seen {
        std::int32_t number, other;
        convert::ValueField field;
        double value;
        std::uint64_t line;
    };
    std::vector<Seen> found[convert::kValueFindingKinds];

    static bool zero(double v) { return std::fpclassify(v) == FP_ZERO || std::fpclassify(v) == FP_SUBNORMAL; }
    static bool negative(double v) { return std::isfinite(v) && !zero(v) && std::signbit(v); }
    void add(convert::ValueFinding kind, std::int32_t a, std::int32_t b, convert::ValueField field, double v,
             std::uint64_t line) {
        found[static_cast<std::size_t>(kind)].push_back({a, b, field, v, line});
    }
    void element(std::int32_t number, const double* r, std::uint64_t line) {
        using F = convert::ValueField;
        const F fields[] = {F::Volume, F::HeatExchangeArea, F::XCoordinate, F::YCoordinate, F::ZCoordinate};
        for (int i = 0; i < 2; ++i) {
            if (negative(r[i])) add(convert::ValueFinding::NegativeElementValue, number, 0, fields[i], r[i], line);
        }
        for (int i = 0; i < 5; ++i) {
            if (!std::isfinite(r[i])) add(convert::ValueFinding::ElementValueNotFinite, number, 0, fields[i], r[i], line);
        }
    }
    void connection(std::int32_t a, std::int32_t b, const double* c, std::uint64_t line) {
        using F = convert::ValueField;
        const F fields[] = {F::FirstDistance, F::SecondDistance, F::InterfaceArea, F::Cosine};
        for (int i = 0; i < 3; ++i) {
            if (negative(c[i])) add(convert::ValueFinding::NegativeConnectionValue, a, b, fields[i], c[i], line);
        }
        if (zero(c[0]) && zero(c[1])) add(convert::ValueFinding::BothDistancesZero, a, b, F::FirstDistance, 0, line);
        if (std::isfinite(c[3]) && std::fabs(c[3]) > 1.0) add(convert::ValueFinding::CosineOutOfRange, a, b, F::Cosine, c[3], line);
        for (int i = 0; i < 4; ++i) {
            if (!std::isfinite(c[i])) add(convert::ValueFinding::ConnectionValueNotFinite, a, b, fields[i], c[i], line);
        }
    }
    void compare(const convert::ValuesCheck& check) const {
        for (std::size_t k = 0; k < convert::kValueFindingKinds; ++k) {
            const auto& kind = check.findings(static_cast<convert::ValueFinding>(k));
            if (kind.total != found[k].size()) finding("values check: another number of findings");
            for (std::size_t i = 0; i < found[k].size() && i < convert::ValuesCheck::kListed; ++i) {
                const auto& a = kind.listed[i];
                const auto& b = found[k][i];
                const bool any_field = static_cast<convert::ValueFinding>(k) == convert::ValueFinding::BothDistancesZero;
                if (a.number != b.number || a.line != b.line ||
                    (k >= 2 && a.other_number != b.other) ||
                    (!any_field && (a.field != b.field || std::memcmp(&a.value, &b.value, sizeof a.value) != 0)))
                    finding("values check: another finding");
            }
        }
        int expected = 0;
        for (std::size_t k = 0; k < convert::kValueFindingKinds && expected == 0; ++k) {
            if (!found[k].empty()) expected = convert::kValueFindingNumbers[k];
        }
        if (check.status() != expected) finding("values check: another status");
    }
};

struct Mesh {
    record_io::UnitIo io;
    MemoryChannel channel;
    std::size_t terminator = 2;
    convert::NameRange range = convert::NameRange::Standard;

    // Writes through the layout and checks the records came out as wide as `columns` says;
    // with a plan of the layout, that the plan writes the same bytes.
    void write(record_io::RecordLayout layout, std::span<const OutputItem> items,
               std::initializer_list<std::size_t> columns, const record_io::RecordPlan* plan = nullptr) {
        const std::size_t before = channel.file.size();
        record_io::write_records(io, layout, items);
        std::size_t expected = 0;
        for (auto c : columns) expected += c + terminator;
        if (channel.file.size() - before != expected) finding("record of the wrong length");
        if (plan == nullptr) return;
        MemoryChannel planned;
        record_io::UnitIo planned_io;
        planned_io.attach(&planned, &planned, &planned);
        planned_io.terminator = io.terminator;
        record_io::write_records(planned_io, *plan, items);
        if (planned.file != std::string_view(channel.file).substr(before)) finding("plan and layout differ");
        // Rendered ahead into a record that held other bytes, then written, as without
        // FORT_BUFFERED: the same bytes again (the area is made by a first short record).
        record_io::RenderedRecord rendered;
        rendered.columns.fill('#');
        if (!record_io::render_record(*plan, items, rendered)) return;
        MemoryChannel ahead;
        record_io::UnitIo ahead_io;
        ahead_io.attach(&ahead, &ahead, &ahead);
        ahead_io.terminator = io.terminator;
        const OutputItem nothing[] = {std::string_view("")};
        record_io::write_records(ahead_io, convert::layouts::kFinalRecord, nothing);
        const std::size_t first = ahead.file.size();
        record_io::HeldUnit held(ahead_io);
        if (!record_io::write_rendered(held, rendered)) finding("a rendered record was refused");
        if (std::string_view(ahead.file).substr(first) != planned.file) finding("rendered ahead and plan differ");
    }
    std::string_view last_record(std::size_t columns) const {
        return std::string_view(channel.file).substr(channel.file.size() - terminator - columns, columns);
    }
    // The code characters of an element number; false when the number has no name and the
    // conversion would write the overflow message and stop.
    bool name(std::int32_t number, convert::CodeChars& code) {
        if (auto c = convert::element_code(number, range)) {
            code = *c;
            return true;
        }
        if (number <= convert::max_element_number(range)) finding("a number of the range without a name");
        const OutputItem items[] = {number};
        if (range == convert::NameRange::Extended) {
            write(convert::layouts::kExtendedOverflowMessage, items, {87, 54});
        } else {
            write(convert::layouts::kOverflowMessage, items, {85, 54});
        }
        return false;
    }
};

void convert_input(std::string_view data) {
    MemoryChannel input(data);
    record_io::UnitIo in;
    in.number = 1;
    in.attach(&input, &input, &input);
    Mesh out;
    out.io.number = 2;
    out.io.attach(&out.channel, &out.channel, &out.channel);
    out.io.end_after_next_record = true;

    // The input's length picks the terminator of both units and a small read size, so that
    // every record rule and records across read blocks are reached.
    const auto terminator = static_cast<record_io::RecordTerminator>(data.size() % 3);
    in.terminator = out.io.terminator = terminator;
    out.terminator = record_io::terminator_bytes(terminator).size();
    in.max_read_request = 1 + data.size() % 97;
    out.range = (data.size() / 3) % 2 == 0 ? convert::NameRange::Standard : convert::NameRange::Extended;
    convert::MeshCheck check(out.range);
    NamesSeen seen;
    ValuesSeen values_seen;
    convert::LineValues values{};

    std::int32_t counts[2] = {0, 0};
    const InputItem count_items[] = {InputItem::of(counts[0]), InputItem::of(counts[1])};
    record_io::read_values(in, count_items);
    record_io::Text80 header;
    record_io::read_text(in, header);
    const OutputItem eleme[] = {std::string_view("ELEME")};
    out.write(convert::layouts::kBlockHeader, eleme, {5});

    std::int32_t number = 0, attribute = 0;
    double r[5] = {};
    const InputItem element_items[] = {InputItem::of(number), InputItem::of(attribute), InputItem::of(r[0]),
                                       InputItem::of(r[1]),   InputItem::of(r[2]),      InputItem::of(r[3]),
                                       InputItem::of(r[4])};
    for (std::int32_t i = 0; i < std::min(counts[0], kMaxLines); ++i) {
        const std::uint64_t line = in.input.records_cut() + 1;
        record_io::read_values(in, element_items);
        convert::CodeChars code;
        if (!out.name(number, code)) return;
        values.integers[0] = number;
        values.integers[1] = attribute;
        std::copy(r, r + 5, values.reals);
        values.line = line;
        check.element(values);
        values_seen.element(number, r, line);
        const OutputItem record[] = {std::string_view(code.data(), 3), number % 100, attribute, r[0], r[1], 0.0f,
                                     r[2], r[3], r[4]};
        out.write(convert::layouts::kElementRecord, record, {80}, &plans().element);
        const auto text = out.last_record(80);
        seen.element(text.substr(0, 5), number, line);
        check_integer(text.substr(3, 2), number % 100);
        check_integer(text.substr(15, 5), attribute);
        const double shown[] = {r[0], r[1], 0.0, r[2], r[3], r[4]};
        for (int f = 0; f < 6; ++f) check_real(text.substr(20 + 10 * f, 10), shown[f]);
    }

    record_io::read_text(in, header);
    out.write(convert::layouts::kBlockSeparator, {}, {1, 5});

    std::int32_t first = 0, second = 0;
    attribute = 0;
    double c[4] = {};
    const InputItem connection_items[] = {InputItem::of(first), InputItem::of(second), InputItem::of(attribute),
                                          InputItem::of(c[0]),  InputItem::of(c[1]),   InputItem::of(c[2]),
                                          InputItem::of(c[3])};
    for (std::int32_t i = 0; i < std::min(counts[1], kMaxLines); ++i) {
        const std::uint64_t line = in.input.records_cut() + 1;
        record_io::read_values(in, connection_items);
        convert::CodeChars code1, code2;
        if (!out.name(first, code1) || !out.name(second, code2)) return;
        values.integers[0] = first;
        values.integers[1] = second;
        values.integers[2] = attribute;
        std::copy(c, c + 4, values.reals);
        values.line = line;
        check.connection(values);
        values_seen.connection(first, second, c, line);
        const OutputItem record[] = {std::string_view(code1.data(), 3), first % 100, std::string_view(code2.data(), 3),
                                     second % 100, attribute, c[0], c[1], c[2], c[3], 0.0f};
        out.write(convert::layouts::kConnectionRecord, record, {80}, &plans().connection);
        const auto text = out.last_record(80);
        seen.connection(text.substr(0, 5), text.substr(5, 5), first, second, line);
        check_integer(text.substr(3, 2), first % 100);
        check_integer(text.substr(8, 2), second % 100);
        check_integer(text.substr(25, 5), attribute);
        const double shown[] = {c[0], c[1], c[2], c[3], 0.0};
        for (int f = 0; f < 5; ++f) check_real(text.substr(30 + 10 * f, 10), shown[f]);
    }

    const OutputItem blank[] = {std::string_view(" ")};
    out.write(convert::layouts::kFinalRecord, blank, {1});
    record_io::end_file(out.io);
    seen.compare(check.names());
    values_seen.compare(check.values());
    const int names_status = check.names().status();
    if (check.status() != (names_status != 0 ? names_status : check.values().status())) finding("check: another status");
}

// The input's first line read by the one-pass read, as seven items whose kinds the input's
// length picks: when it takes the line, the general reader (made to read it value by value by
// an empty record in front) must give the same values, bit for bit.
void check_plain_read(std::string_view data) {
    const std::string_view line = data.substr(0, data.find('\n'));
    std::int32_t ints[2][7] = {};
    double reals[2][7] = {};
    InputItem items[2][7];
    for (int side = 0; side < 2; ++side) {
        for (std::size_t i = 0; i < 7; ++i) {
            items[side][i] = (data.size() >> i) & 1 ? InputItem::of(ints[side][i]) : InputItem::of(reals[side][i]);
        }
    }
    if (!record_io::read_plain_values(line, items[0])) return;
    const std::string text = "\n" + std::string(line) + "\n";
    MemoryChannel input(text);
    record_io::UnitIo in;
    in.number = 1;
    in.attach(&input, &input, &input);
    try {
        record_io::read_values(in, items[1]);
    } catch (const ReportedFailure&) {
        finding("a line the one-pass read takes fails in the general reader");
    }
    if (std::memcmp(ints[0], ints[1], sizeof ints[0]) != 0 || std::memcmp(reals[0], reals[1], sizeof reals[0]) != 0)
        finding("the one-pass read and the general reader differ");
}

// The input as one block of the parallel conversion, its lines guessed element lines from the
// third on and connection lines from the input's middle on: every line the block's parse takes
// must read the same, bit for bit, through the general reader at the start of a read, and its
// record must be the one written from those values.
void check_block_parse(std::string_view data) {
    if (data.empty() || data.size() > 4096) return;
    convert::ExportBlock block(data.size());
    std::memcpy(block.bytes.get(), data.data(), data.size());
    block.size = data.size();
    block.last_unterminated = data.back() != '\n';
    std::size_t lines = 0;
    for (std::size_t at = 0; at < data.size(); at = std::min(data.find('\n', at), data.size() - 1) + 1) {
        if (lines == block.max_lines()) return;
        block.lines[lines++].begin = static_cast<std::uint32_t>(at);
    }
    block.line_count = lines;
    block.lines[lines].begin = static_cast<std::uint32_t>(data.size());
    convert::BlockParse parse;
    parse.range = data.size() % 2 == 0 ? convert::NameRange::Standard : convert::NameRange::Extended;
    parse.plans = &plans();
    parse.output_terminator = "\r\n";
    const std::uint64_t middle = block.line_count / 2;
    parse.guess = {2, middle, middle, block.line_count};
    convert::parse_block(block, parse);
    for (std::size_t i = 0; i < block.line_count; ++i) {
        const convert::ParsedLine& parsed = block.lines[i];
        if (parsed.read == convert::LineRead::Not) continue;
        const bool element = parsed.read == convert::LineRead::Element;
        const std::string text(data.substr(parsed.begin, block.lines[i + 1].begin - parsed.begin));
        MemoryChannel input(text);
        record_io::UnitIo in;
        in.number = 1;
        in.attach(&input, &input, &input);
        convert::BlockLines lines;
        lines.begin(element ? convert::ElementLine::kShape : convert::ConnectionLine::kShape);
        // Values the read leaves alone would show as these.
        for (auto& v : lines.line.integers) v = -7;
        for (auto& v : lines.line.reals) v = -7.5;
        try {
            record_io::read_values(in, std::span<const InputItem>(lines.items, lines.item_count));
        } catch (const ReportedFailure&) {
            finding("a line the block's parse takes fails in the general reader");
        }
        const convert::LineShape shape = element ? convert::ElementLine::kShape : convert::ConnectionLine::kShape;
        if (std::memcmp(lines.line.integers, parsed.values.integers, shape.integers * sizeof(std::int32_t)) != 0 ||
            std::memcmp(lines.line.reals, parsed.values.reals, shape.reals * sizeof(double)) != 0)
            finding("the block's parse and the general reader differ");
        record_io::RenderedRecord rendered;
        if (element) {
            convert::render_element_ahead(lines.line, parse.range, plans().element, rendered);
        } else {
            convert::render_connection_ahead(lines.line, parse.range, plans().connection, rendered);
        }
        const std::size_t length = parsed.record_length == 0 ? 0 : parsed.record_length - 2u;
        if (rendered.length != length ||
            std::memcmp(rendered.columns.data(), block.records.get() + parsed.record_begin, length) != 0)
            finding("the block's record differs from the record of its values");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The conversion runs in this mode; reading and rendering must stay exact in it.
    platform::set_subnormal_flush();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_plain_read(input);
    check_block_parse(input);
    try {
        convert_input(input);
    } catch (const ReportedFailure&) {
        // A numbered failure: the run would report it and end here.
    }
    return 0;
}
