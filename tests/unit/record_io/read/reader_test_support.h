// Helpers for the reader tests: run reads on an in-memory unit and describe what they did.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "record_io/read/free_form_reader.h"
#include "support/memory_channel.h"

namespace reader_test {

// Marks that a read left a variable unchanged.
inline constexpr std::int32_t kUnsetInt = -777;
inline constexpr double kUnsetReal = -777.25;

// Runs one read_values per entry of `reads` on `unit`; each entry lists the item kinds, 'i'
// for Int32 and 'r' for Real64. Gives the variables after each read ("_" when unchanged),
// reads separated by " | ". A failure ends the list with "#N" followed by the variables of
// the read that failed.
inline std::string run_reads(test_support::MemoryUnit& unit, const std::vector<std::string_view>& reads) {
    std::string out;
    for (std::string_view kinds : reads) {
        std::vector<std::int32_t> ints(kinds.size(), kUnsetInt);
        std::vector<double> reals(kinds.size(), kUnsetReal);
        std::vector<record_io::InputItem> items;
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            items.push_back(kinds[i] == 'i' ? record_io::InputItem::of(ints[i])
                                            : record_io::InputItem::of(reals[i]));
        }
        std::string failure;
        try {
            record_io::read_values(unit.io, items);
        } catch (const test_support::ReportedFailure& f) {
            failure = "#" + std::to_string(f.number);
        }
        if (!out.empty()) out += " | ";
        if (!failure.empty()) out += failure + " ";
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            if (i != 0) out += ' ';
            if (kinds[i] == 'i') {
                out += ints[i] == kUnsetInt ? "_" : std::to_string(ints[i]);
            } else if (reals[i] == kUnsetReal) {
                out += '_';
            } else {
                char text[32];
                out.append(text, std::to_chars(text, text + sizeof text, reals[i]).ptr);
            }
        }
        if (!failure.empty()) break;
    }
    return out;
}

inline std::string run_reads(std::string input, const std::vector<std::string_view>& reads) {
    test_support::MemoryUnit unit(std::move(input));
    return run_reads(unit, reads);
}

// The failure a read reported, or 0 when it returned.
template <typename Read>
int failure_of(Read&& read) {
    try {
        read();
    } catch (const test_support::ReportedFailure& f) {
        return f.number;
    }
    return 0;
}

}  // namespace reader_test
