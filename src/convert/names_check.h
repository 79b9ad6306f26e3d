// The check of the names a simulator trips on (MESHCONV_CHECK): an element name given to more
// than one element line, a connection that names an element no element line has, and a
// connection whose two names are the same. Memory is one bit per possible name, fixed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "convert/element_name.h"

namespace convert {

// The kinds of finding, in the order they are reported; each is a warning row of the message
// catalogue, and the number of the first kind found is the run's exit status.
enum class NameFinding : std::uint8_t { DuplicateName, MissingElement, SelfConnection };
inline constexpr std::size_t kNameFindingKinds = 3;
inline constexpr int kFindingNumbers[kNameFindingKinds] = {91, 92, 93};
// The info rows with the number of findings of each kind in all.
inline constexpr int kFindingTotalNumbers[kNameFindingKinds] = {191, 192, 193};

// The slot of a name among all the names of `range`: a number from 0 to the range's last is
// its own slot; the names of negative numbers come behind those. -100, -200 and so on show
// as "    0", the name of 0; -1 to -9 as "   -1" to "   -9" (ten slots with the one below); every
// other negative number as three blanks and two asterisks (its remainder does not fit two
// columns). Nothing for a number that has no name in `range`.
std::optional<std::uint32_t> name_slot(std::int32_t number, NameRange range);

// How many slots `range` has.
constexpr std::uint32_t name_slots(NameRange range) {
    return static_cast<std::uint32_t>(max_element_number(range)) + 1 + 10;
}

// The five characters of a number's name within `range` (blanks when it has none).
std::array<char, 5> name_text(std::int32_t number, NameRange range);

class NamesCheck {
public:
    // Findings of each kind kept for the report; the rest are only counted.
    static constexpr std::size_t kListed = 20;

    struct Finding {
        std::array<char, 5> name;
        std::int32_t number;
        std::int32_t other_number;  // a connection to itself: the second number
        std::uint64_t line;         // the export line, 1-based
    };

    struct Kind {
        std::array<Finding, kListed> listed{};
        std::uint64_t total = 0;
    };

    // Takes its bitmap; std::bad_alloc when there is no memory for it.
    explicit NamesCheck(NameRange range);

    // Each element line and then each connection line, in the order of the export. A number
    // without a name is passed over (the conversion stops there anyway).
    void element(std::int32_t number, std::uint64_t line);
    void connection(std::int32_t first, std::int32_t second, std::uint64_t line);

    const Kind& findings(NameFinding kind) const { return kinds_[static_cast<std::size_t>(kind)]; }

    // The number of the first kind found, in the order of NameFinding; 0 when nothing was.
    int status() const;

private:
    bool given(std::uint32_t slot) const { return (bits_[slot / 64] >> (slot % 64)) & 1u; }
    void add(NameFinding kind, std::int32_t number, std::int32_t other_number, std::uint64_t line);

    NameRange range_;
    std::unique_ptr<std::uint64_t[]> bits_;  // one per name slot: an element line gave that name
    std::array<Kind, kNameFindingKinds> kinds_{};
};

// Reports the findings on standard error as warnings, each kind's listed ones and then its
// total. Nothing on a clean mesh.
void report_names_check(const NamesCheck& check);

}  // namespace convert
