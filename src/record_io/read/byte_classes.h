// The byte classes of the free-form reader, one table for the general reader, the token
// scanner and the one-pass read: each byte's flags say what it is for each of them.
#pragma once

#include <array>
#include <cstdint>

namespace record_io::byte_classes {

inline constexpr std::uint16_t kSign = 1u << 0;   // '+' or '-'; bit 0, so that the flags step over a leading sign
inline constexpr std::uint16_t kMinus = 1u << 1;  // '-'
inline constexpr std::uint16_t kDigit = 1u << 2;
inline constexpr std::uint16_t kPoint = 1u << 3;
inline constexpr std::uint16_t kExponentLetter = 1u << 4;  // D, E, Q in either case
inline constexpr std::uint16_t kBlank = 1u << 5;           // space and tab: blanks in every reader
inline constexpr std::uint16_t kLineFeed = 1u << 6;        // LF: a blank inside a record; ends a record where it stands
inline constexpr std::uint16_t kCarriageReturn = 1u << 7;  // CR: a blank inside a record
inline constexpr std::uint16_t kSeparator = 1u << 8;       // comma and slash: end a value
inline constexpr std::uint16_t kCloseParen = 1u << 9;      // ')': ends a number as a stray byte behind it
inline constexpr std::uint16_t kStar = 1u << 10;           // '*': ends a repeat count
inline constexpr std::uint16_t kQuoteLead = 1u << 11;      // a quotation mark or an apostrophe begins a quoted constant
inline constexpr std::uint16_t kLogicalLead = 1u << 12;    // T, F (also behind a point) begin a logical constant
inline constexpr std::uint16_t kWordLead = 1u << 13;       // I, N (also behind a sign) begin a word

// The bytes skipped between values of the general reader.
inline constexpr std::uint16_t kRecordBlank = kBlank | kLineFeed | kCarriageReturn;
// The bytes a number token may hold.
inline constexpr std::uint16_t kNumberByte = kDigit | kSign | kPoint | kExponentLetter;
// The bytes that end a number token.
inline constexpr std::uint16_t kNumberEnd = kBlank | kSeparator | kCloseParen | kStar;
// The bytes that end a word.
inline constexpr std::uint16_t kWordEnd = kBlank | kSeparator | kCloseParen;
// The bytes that may stand directly behind a value.
inline constexpr std::uint16_t kValueFollower = kRecordBlank | kSeparator;

inline constexpr auto kTable = [] {
    std::array<std::uint16_t, 256> table{};
    const auto set = [&table](unsigned char c, std::uint16_t flags) { table[c] |= flags; };
    for (int c = '0'; c <= '9'; ++c) set(static_cast<unsigned char>(c), kDigit);
    set('+', kSign);
    set('-', kSign | kMinus);
    set('.', kPoint);
    for (char c : {'D', 'd', 'E', 'e', 'Q', 'q'}) set(static_cast<unsigned char>(c), kExponentLetter);
    set(' ', kBlank);
    set('\t', kBlank);
    set('\n', kLineFeed);
    set('\r', kCarriageReturn);
    set(',', kSeparator);
    set('/', kSeparator);
    set(')', kCloseParen);
    set('*', kStar);
    for (char c : {'"', '\''}) set(static_cast<unsigned char>(c), kQuoteLead);
    for (char c : {'T', 't', 'F', 'f'}) set(static_cast<unsigned char>(c), kLogicalLead);
    for (char c : {'I', 'i', 'N', 'n'}) set(static_cast<unsigned char>(c), kWordLead);
    return table;
}();

inline std::uint16_t of(char c) { return kTable[static_cast<unsigned char>(c)]; }
inline bool is(char c, std::uint16_t flags) { return (of(c) & flags) != 0; }

}  // namespace record_io::byte_classes
