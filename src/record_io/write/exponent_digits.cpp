#include "record_io/write/exponent_digits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#include "platform/float_control.h"
#include "record_io/powers_of_ten.h"
#include "record_io/write/digit_pairs.h"

namespace record_io {
namespace {

// No double has more significant digits in its exact decimal value than 767, so asking for
// more only appends zeros: beyond this many digits the rest are written as zeros directly.
constexpr std::uint32_t kMaxExactDigits = 800;

// "D.DDDDe-XXX" for kMaxExactDigits digits.
constexpr std::size_t kScratchSize = kMaxExactDigits + 8;

// The integer path: at most this many digits, and a decimal scale of at most this magnitude,
// so that every intermediate value fits in 128 bits.
constexpr std::uint32_t kMaxFastDigits = 17;
constexpr int kMaxFastScale = 27;

constexpr auto kPow5 = [] {
    std::array<std::uint64_t, kMaxFastScale + 1> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 5;
    return p;
}();

constexpr auto& kPow10 = kPowersOfTen;
static_assert(kPow10.size() > kMaxFastDigits);

// Where the fraction dropped by a floor lies.
enum class Rest { Zero, BelowHalf, Half, AboveHalf };

Rest rest_of(std::uint64_t low, std::uint64_t half) {
    if (low == 0) return Rest::Zero;
    if (low < half) return Rest::BelowHalf;
    return low == half ? Rest::Half : Rest::AboveHalf;
}

// A further nonzero fraction below the bits `rest` was taken from moves it off the exact points.
Rest with_more_below(Rest rest, bool more) {
    if (!more) return rest;
    if (rest == Rest::Zero) return Rest::BelowHalf;
    return rest == Rest::Half ? Rest::AboveHalf : rest;
}

struct Product {
    std::uint64_t high;
    std::uint64_t low;
};

Product multiply(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
    // One instruction where the compiler has a 128-bit product.
    __extension__ using Wide = unsigned __int128;
    const Wide p = static_cast<Wide>(a) * b;
    return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
    const std::uint64_t a0 = a & 0xffffffff, a1 = a >> 32;
    const std::uint64_t b0 = b & 0xffffffff, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xffffffff) + (p10 & 0xffffffff);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xffffffff)};
#endif
}

constexpr std::uint64_t low_mask(int bits) { return bits == 0 ? 0 : ~std::uint64_t{0} >> (64 - bits); }

struct Scaled {
    std::uint64_t floor;  // floor(value / 10^s)
    Rest rest;            // value / 10^s - floor, against 1/2
};

// floor(a / 2^right) and its rest, for right from 1 to 127; false when the floor needs more
// than 64 bits.
bool shift_right(Product a, int right, Scaled& out) {
    if (right < 64) {
        if ((a.high >> right) != 0) return false;
        const std::uint64_t floor = (a.high << (64 - right)) | (a.low >> right);
        out = {floor, rest_of(a.low & low_mask(right), std::uint64_t{1} << (right - 1))};
        return true;
    }
    const int high_right = right - 64;
    const std::uint64_t floor = high_right == 0 ? a.high : a.high >> high_right;
    // The dropped part is the high word's low bits followed by the whole low word.
    if (high_right == 0) {
        out = {floor, rest_of(a.low, std::uint64_t{1} << 63)};
    } else {
        out = {floor, with_more_below(rest_of(a.high & low_mask(high_right), std::uint64_t{1} << (high_right - 1)),
                                      a.low != 0)};
    }
    return true;
}

// value = m × 2^e divided by 10^s, exactly; false when the intermediates would not fit.
bool scale(std::uint64_t m, int e, int s, Scaled& out) {
    if (s <= 0) {
        // m × 5^p × 2^(e + p) with p = -s.
        if (-s > kMaxFastScale) return false;
        const Product a = multiply(m, kPow5[static_cast<std::size_t>(-s)]);
        const int shift = e - s;
        if (shift >= 0) {
            if (a.high != 0 || shift > 63 || (a.low >> (63 - shift)) > 1) return false;
            out = {a.low << shift, Rest::Zero};
            return true;
        }
        if (-shift > 127) return false;
        return shift_right(a, -shift, out);
    }
    // (m / 5^s) / 2^j with j = s - e: the fraction is (low + r / 5^s) / 2^j. Values with
    // e >= s (from about 2^53 up) are left to the general path.
    const int j = s - e;
    if (s > kMaxFastScale || j <= 0 || j > 63) return false;
    const std::uint64_t five = kPow5[static_cast<std::size_t>(s)];
    const std::uint64_t q = m / five;
    const std::uint64_t r = m % five;
    out = {q >> j, with_more_below(rest_of(q & low_mask(j), std::uint64_t{1} << (j - 1)), r != 0)};
    return true;
}

// floor(value / 10^(s+1)) from floor(value / 10^s): one digit more is dropped.
Scaled drop_digit(Scaled v) {
    const std::uint64_t digit = v.floor % 10;
    Rest rest;
    if (digit == 0 && v.rest == Rest::Zero) {
        rest = Rest::Zero;
    } else if (digit < 5) {
        rest = Rest::BelowHalf;
    } else if (digit == 5) {
        rest = v.rest == Rest::Zero ? Rest::Half : Rest::AboveHalf;
    } else {
        rest = Rest::AboveHalf;
    }
    return {v.floor / 10, rest};
}

// Writes the d digits of q (below 10^d) to `digits`, two at a time from the last; 32-bit
// arithmetic where the digits fit.
template <typename Unsigned>
void write_digits(Unsigned q, std::uint32_t d, char* digits) {
    char* p = digits + d;
    for (; d >= 2; d -= 2) {
        p -= 2;
        std::memcpy(p, &kDigitPairs[static_cast<std::size_t>(q % 100) * 2], 2);
        q /= 100;
    }
    if (d != 0) p[-1] = static_cast<char>('0' + q);
}

// The integer path; false when the value or d lies outside it. Out of line, like the path
// through std::to_chars: both are rare, and kept from the body of the common path.
[[gnu::noinline]] bool fast_digits(double magnitude, std::uint32_t d, char* digits, int& k) {
    if (d == 0 || d > kMaxFastDigits) return false;
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    if (biased == 0) return false;  // subnormal
    const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int e = biased - 1075;
    // 2^b <= value < 2^(b+1) puts k at floor(b log10 2) + 1 or one above.
    const int b = e + 52;
    int estimate = ((b * 78913) >> 18) + 1;
    const int dd = static_cast<int>(d);

    Scaled v;
    if (!scale(m, e, estimate - dd, v)) return false;
    if (v.floor >= kPow10[d]) {
        v = drop_digit(v);
        ++estimate;
    }
    if (v.floor < kPow10[d - 1] || v.floor >= kPow10[d]) return false;

    std::uint64_t q = v.floor;
    if (v.rest == Rest::AboveHalf || (v.rest == Rest::Half && (q & 1) != 0)) ++q;
    if (q == kPow10[d]) {  // the carry: 9.99..95 becomes 1.00..0 one decade up
        q = kPow10[d - 1];
        ++estimate;
    }
    write_digits(q, d, digits);
    k = estimate;
    return true;
}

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
    if (RoundedDigits rounded; scaled_digits(magnitude, d, rounded)) {
        write_digits(rounded.q, d, digits);
        return rounded.k;
    }
    int k;
    if (fast_digits(magnitude, d, digits, k)) return k;
    return exponent_digits_by_to_chars(magnitude, d, digits);
}

[[gnu::noinline]] int exponent_digits_by_to_chars(double magnitude, std::uint32_t d, char* digits) {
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
