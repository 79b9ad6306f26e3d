/*
 * Turns a text setting into a choice of record terminator per unit number, and gives the bytes of
 * each terminator. Parsing first tries one word for all units, then reads prefixes and a list from
 * left to right, each helper taking its piece off the front of a shared view, so the calls must
 * keep the order of the grammar. The result is two terminators and a table of inclusive ranges
 * that the lookup searches.
 */
#include "record_io/record_terminator.h"

#include <algorithm>
#include <climits>

namespace record_io {
namespace {

struct Word {
    std::string_view text;
    RecordTerminator terminator;
};
constexpr Word kWords[] = {
    {"CRLF", RecordTerminator::CrLf},
    {"CR", RecordTerminator::Cr},
    {"LF", RecordTerminator::Lf},
};

std::optional<RecordTerminator> whole_word(std::string_view value) {
    for (const Word& word : kWords) {
        if (value == word.text) return word.terminator;
    }
    return std::nullopt;
}

// A terminator word followed by `delimiter` at the front of `rest`; consumed when found.
std::optional<RecordTerminator> take_prefix(std::string_view& rest, char delimiter) {
    for (const Word& word : kWords) {
        // The delimiter must follow directly, so "CRLF:" is never taken as CR, whatever the order
        // of the words. The size test comes first to keep the index in range. Without a match
        // `rest` stays as it was, so a prefix can be absent.
        if (rest.size() > word.text.size() && rest.starts_with(word.text) && rest[word.text.size()] == delimiter) {
            rest.remove_prefix(word.text.size() + 1);
            return word.terminator;
        }
    }
    return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One or more decimal digits at the front of `rest`, consumed; empty when there are none.
std::string_view take_digits(std::string_view& rest) {
    const auto end = std::find_if_not(rest.begin(), rest.end(), is_digit);
    const std::string_view digits = rest.substr(0, static_cast<std::size_t>(end - rest.begin()));
    rest.remove_prefix(digits.size());
    return digits;
}

std::string_view without_leading_zeros(std::string_view digits) {
    const auto first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
}

// Compares two digit strings by value, whatever their length.
bool less_by_value(std::string_view a, std::string_view b) {
    a = without_leading_zeros(a);
    b = without_leading_zeros(b);
    // With leading zeros gone, the longer string is the larger number and equal lengths compare as
    // text: 9 is below 10, and 007 equals 7.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// A unit number; numbers beyond the largest int name no unit and stand for the largest.
int unit_number(std::string_view digits) {
    long long value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        // Tested after each digit, so the next multiplication starts from at most INT_MAX and
        // cannot overflow.
        if (value > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(value);
}

}  // namespace

std::string_view terminator_bytes(RecordTerminator terminator) {
    switch (terminator) {
        case RecordTerminator::Lf:
            return "\n";
        case RecordTerminator::Cr:
            return "\r";
        case RecordTerminator::CrLf:
            break;
    }
    return "\r\n";
}

TerminatorChoice::TerminatorChoice(RecordTerminator all) : others_(all), listed_(all) {}

std::optional<TerminatorChoice> TerminatorChoice::parse(std::optional<std::string_view> value) {
    if (!value || value->empty()) return TerminatorChoice();
    if (const auto all = whole_word(*value)) return TerminatorChoice(*all);

    // D;L:list, each prefix optional.
    std::string_view rest = *value;
    TerminatorChoice choice;
    if (const auto others = take_prefix(rest, ';')) choice.others_ = *others;
    // "LF;CRLF:1,5-7" gives CRLF to units 1, 5, 6 and 7 and LF to the others; without the second
    // prefix, listed units get CR.
    choice.listed_ = take_prefix(rest, ':').value_or(RecordTerminator::Cr);

    while (true) {
        const std::string_view first = take_digits(rest);
        // Refuses a trailing comma too, as the loop returns here with nothing left.
        if (first.empty()) return std::nullopt;
        std::string_view last = first;
        if (rest.starts_with('-')) {
            rest.remove_prefix(1);
            last = take_digits(rest);
            // Compared as digits, because unit_number would make all oversized bounds equal and
            // hide a reversed range.
            if (last.empty() || less_by_value(last, first)) return std::nullopt;
        }
        if (choice.range_count_ == kMaxEntries) return std::nullopt;
        choice.ranges_[choice.range_count_++] = {unit_number(first), unit_number(last)};
        if (rest.empty()) return choice;
        if (rest.front() != ',') return std::nullopt;
        rest.remove_prefix(1);
    }
}

RecordTerminator TerminatorChoice::for_unit(int unit_number) const {
    for (int i = 0; i < range_count_; ++i) {
        // Overlapping ranges do no harm: every match gives the same terminator.
        if (unit_number >= ranges_[i].first && unit_number <= ranges_[i].last) return listed_;
    }
    return others_;
}

}  // namespace record_io
