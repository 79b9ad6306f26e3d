// The exponent field of the MESH records (width 10, four digits) for the common values, by one
// scaling and three stores, inline where a run of such fields is rendered; every other value
// through the general renderer.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "record_io/write/exponent_digits.h"

namespace record_io {

inline constexpr int kTwoDigitExponents = 99;

// "E-99" to "E+99", indexed by the exponent plus 99.
inline constexpr auto kShortExponentParts = [] {
    std::array<std::array<char, 4>, 2 * kTwoDigitExponents + 1> parts{};
    for (int k = -kTwoDigitExponents; k <= kTwoDigitExponents; ++k) {
        const int magnitude = k < 0 ? -k : k;
        parts[static_cast<std::size_t>(k + kTwoDigitExponents)] = {
            'E', k < 0 ? '-' : '+', static_cast<char>('0' + magnitude / 10), static_cast<char>('0' + magnitude % 10)};
    }
    return parts;
}();

namespace exponent_field {

// The field of either zero; the columns in front of the point by the sign bit.
inline constexpr char kZeroField[] = "0.0000E+00";
inline constexpr std::array<std::array<char, 2>, 2> kLeads = {{{'0', '.'}, {'-', '.'}}};

// "1000" to "9999", the digits of the field.
inline constexpr auto kFourDigits = [] {
    std::array<std::array<char, 4>, 9000> digits{};
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const std::size_t q = i + 1000;
        digits[i] = {static_cast<char>('0' + q / 1000), static_cast<char>('0' + q / 100 % 10),
                     static_cast<char>('0' + q / 10 % 10), static_cast<char>('0' + q % 10)};
    }
    return digits;
}();

}  // namespace exponent_field

// The values the fast path leaves, through render_exponent: out of line, so that they add
// nothing to it.
void render_exponent_10_4_rare(double value, char* out);
void render_exponent_10_4_rare(float value, char* out);

[[gnu::always_inline]] inline void put_exponent_10_4(double value, char* out) {
    using namespace exponent_field;
    constexpr std::uint32_t kWidth = 10;
    constexpr std::uint32_t kDigits = 4;
    // One scaling keeps k within 4 ± 23, so the exponent part always has two digits here.
    static_assert(kDigits + scaled::kMaxTen + 1 <= kTwoDigitExponents);
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const std::uint64_t magnitude_bits = bits & ~(std::uint64_t{1} << 63);
    if (magnitude_bits == 0) {  // either zero, without a sign
        std::memcpy(out, kZeroField, kWidth);
        return;
    }
    RoundedDigits rounded;
    if (!scaled_digits(std::bit_cast<double>(magnitude_bits), kDigits, rounded)) [[unlikely]] {
        return render_exponent_10_4_rare(value, out);
    }
    // "0." or "-.", the four digits, "E+XX".
    std::memcpy(out, kLeads[bits >> 63].data(), 2);
    std::memcpy(out + 2, kFourDigits[rounded.q - 1000].data(), 4);
    std::memcpy(out + 6, kShortExponentParts[static_cast<std::size_t>(rounded.k + kTwoDigitExponents)].data(), 4);
}

[[gnu::always_inline]] inline void put_exponent_10_4(float value, char* out) {
    // Normal values convert exactly, whatever the processor's subnormal mode; subnormals,
    // infinities and NaNs take the general path, which widens them by their bits.
    const std::uint32_t magnitude_bits = std::bit_cast<std::uint32_t>(value) & 0x7fffffff;
    if (magnitude_bits == 0) {  // the column of zeros in every record, without a call
        std::memcpy(out, exponent_field::kZeroField, 10);
        return;
    }
    const bool normal = magnitude_bits >= 0x00800000 && magnitude_bits < 0x7f800000;
    if (normal) return put_exponent_10_4(static_cast<double>(value), out);
    render_exponent_10_4_rare(value, out);
}

}  // namespace record_io
