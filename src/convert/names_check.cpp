/*
 * Finds duplicate, missing and self-connected names by comparing name slots rather than element
 * numbers, since different numbers can show the same name. Element lines set bits in a shared
 * bitmap and connection lines look them up, so every element line must be passed in before the
 * first connection line. Findings gather per kind, for the exit status and the final report.
 */
#include "convert/names_check.h"

#include <string_view>

#include "record_io/write/field_render.h"
#include "runtime/report/report.h"

namespace convert {

std::optional<std::uint32_t> name_slot(std::int32_t number, NameRange range) {
    const std::int32_t last = max_element_number(range);
    if (number > last) return std::nullopt;
    if (number >= 0) return static_cast<std::uint32_t>(number);
    // The remainder keeps the sign of the number, so -205 gives -5 and shares the slot of -5.
    const std::int32_t rest = number % 100;  // -99 to 0: the sign of the number
    if (rest == 0) return 0;
    // With `last` as the highest plain slot, -1 takes last + 1, -9 takes last + 9, and -10 to -99
    // share last + 10, the final slot that name_slots() counts.
    const auto behind = static_cast<std::uint32_t>(last) + 1;
    if (rest >= -9) return behind + static_cast<std::uint32_t>(-rest - 1);
    return behind + 9;
}

std::array<char, 5> name_text(std::int32_t number, NameRange range) {
    std::array<char, 5> text{' ', ' ', ' ', ' ', ' '};
    const auto code = element_code(number, range);
    if (!code) return text;
    text[0] = (*code)[0];
    text[1] = (*code)[1];
    text[2] = (*code)[2];
    record_io::render_integer(number % 100, 2, 1, text.data() + 3);
    return text;
}

// Rounds up to whole 64-bit words, so 65 slots take two; make_unique zeroes them, which means no
// name given yet.
NamesCheck::NamesCheck(NameRange range)
    : range_(range), bits_(std::make_unique<std::uint64_t[]>((name_slots(range) + 63) / 64)) {}

void NamesCheck::add(NameFinding kind, std::int32_t number, std::int32_t other_number, std::uint64_t line) {
    Kind& found = kinds_[static_cast<std::size_t>(kind)];
    // The total doubles as the next free index, so it is raised only after the entry is stored.
    if (found.total < kListed) found.listed[found.total] = {name_text(number, range_), number, other_number, line};
    ++found.total;
}

void NamesCheck::element(std::int32_t number, std::uint64_t line) {
    const auto slot = name_slot(number, range_);
    if (!slot) return;
    if (given(*slot)) {
        // Three lines with one name make two findings: the first only sets the bit.
        add(NameFinding::DuplicateName, number, 0, line);
        return;
    }
    bits_[*slot / 64] |= std::uint64_t{1} << (*slot % 64);
}

void NamesCheck::connection(std::int32_t first, std::int32_t second, std::uint64_t line) {
    const auto first_slot = name_slot(first, range_);
    const auto second_slot = name_slot(second, range_);
    if (!first_slot || !second_slot) return;
    // A name that is missing twice is one finding.
    if (!given(*first_slot)) add(NameFinding::MissingElement, first, 0, line);
    if (!given(*second_slot) && *second_slot != *first_slot) add(NameFinding::MissingElement, second, 0, line);
    // Slots are compared, so -5 joined to -105 counts; if that name is also missing, the line
    // yields both findings.
    if (*first_slot == *second_slot) add(NameFinding::SelfConnection, first, second, line);
}

int NamesCheck::status() const {
    for (std::size_t k = 0; k < kNameFindingKinds; ++k) {
        if (kinds_[k].total != 0) return kFindingNumbers[k];
    }
    return 0;
}

void report_names_check(const NamesCheck& check) {
    for (std::size_t k = 0; k < kNameFindingKinds; ++k) {
        const NamesCheck::Kind& kind = check.findings(static_cast<NameFinding>(k));
        if (kind.total == 0) continue;
        const std::uint64_t listed = kind.total < NamesCheck::kListed ? kind.total : NamesCheck::kListed;
        for (std::size_t i = 0; i < listed; ++i) {
            const NamesCheck::Finding& f = kind.listed[i];
            const std::string_view name(f.name.data(), f.name.size());
            const auto line = static_cast<std::int64_t>(f.line);
            if (static_cast<NameFinding>(k) == NameFinding::SelfConnection) {
                runtime::report_failure(kFindingNumbers[k], {name, std::int64_t{f.number}, std::int64_t{f.other_number}, line});
            } else {
                runtime::report_failure(kFindingNumbers[k], {name, std::int64_t{f.number}, line});
            }
        }
        runtime::report_failure(kFindingTotalNumbers[k], {static_cast<std::int64_t>(kind.total)});
    }
}

}  // namespace convert
