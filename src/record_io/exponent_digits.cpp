#include "record_io/exponent_digits.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "platform/float_control.h"

namespace record_io {
namespace {

// No double has more significant digits in its exact decimal value than 767, so asking for
// more only appends zeros: beyond this many digits the rest are written as zeros directly.
constexpr std::uint32_t kMaxExactDigits = 800;

// "D.DDDDe-XXX" for kMaxExactDigits digits.
constexpr std::size_t kScratchSize = kMaxExactDigits + 8;

bool is_subnormal(double value) {
    return ((std::bit_cast<std::uint64_t>(value) >> 52) & 0x7ff) == 0;
}

int parse_exponent(const char* first, const char* last) {
    // first points behind the 'e': a sign, then two or three digits.
    const bool negative = *first == '-';
    int e = 0;
    for (const char* p = first + 1; p != last; ++p) e = e * 10 + (*p - '0');
    return negative ? -e : e;
}

}  // namespace

int exponent_digits(double magnitude, std::uint32_t d, char* digits) {
    const std::uint32_t exact = std::clamp<std::uint32_t>(d, 1, kMaxExactDigits);
    char scratch[kScratchSize];
    std::to_chars_result converted;
    if (is_subnormal(magnitude)) {
        // Under the run's flush mode the conversion would see a subnormal as zero.
        platform::ExactSubnormals exact_mode;
        converted = std::to_chars(scratch, scratch + kScratchSize, magnitude,
                                  std::chars_format::scientific, static_cast<int>(exact - 1));
    } else {
        converted = std::to_chars(scratch, scratch + kScratchSize, magnitude,
                                  std::chars_format::scientific, static_cast<int>(exact - 1));
    }
    // The text reads "D.DDDe+XX" (or "De+XX" for one digit): value = D.DDD × 10^XX.
    const char* e = std::find(scratch, converted.ptr, 'e');
    const int scientific_exponent = parse_exponent(e + 1, converted.ptr);

    const std::uint32_t copied = std::min(d, exact);
    if (copied != 0) {
        digits[0] = scratch[0];
        if (copied > 1) std::memcpy(digits + 1, scratch + 2, copied - 1);
    }
    if (d > copied) std::memset(digits + copied, '0', d - copied);
    return scientific_exponent + 1;
}

}  // namespace record_io
