#include "record_io/read/decimal_scaling.h"

#include "record_io/powers_of_ten.h"

#include <bit>

namespace record_io {

#if defined(__SIZEOF_INT128__)
namespace {

__extension__ typedef unsigned __int128 U128;

static_assert(kPowersOfTen.size() > kMaxScaledExponent);

// The double (q + fraction) times two to `scale`, for q in [2^62, 2^64) and a fraction in
// [0, 1) that is nonzero when `sticky` is set: q is cut to 53 bits, rounded to nearest with
// ties to even, and the bits are put together directly (the result is always normal here).
double round_to_double(std::uint64_t q, bool sticky, int scale) {
    const int drop = 64 - std::countl_zero(q) - 53;  // 10 or 11
    const std::uint64_t rest = q & ((std::uint64_t{1} << drop) - 1);
    const std::uint64_t half = std::uint64_t{1} << (drop - 1);
    std::uint64_t kept = q >> drop;  // in [2^52, 2^53)
    if (rest > half || (rest == half && (sticky || (kept & 1) != 0))) ++kept;
    // kept may have become 2^53; adding it to the exponent field one below carries correctly.
    const auto biased = static_cast<std::uint64_t>(1023 + 52 + drop + scale);
    return std::bit_cast<double>(((biased - 1) << 52) + kept);
}

// The 64-bit quotient q in [2^62, 2^64) of mantissa times ten to `exponent` (exponent < 0),
// normalised so that the value is (q + fraction) times two to `scale`; `remainder` nonzero when
// the fraction is; `mantissa_shift` the shift that normalised the mantissa.
struct Quotient {
    std::uint64_t q;
    std::uint64_t remainder;
    int scale;
    int mantissa_shift;
};

Quotient divide(std::uint64_t mantissa, std::int64_t exponent) {
    // Both numbers normalised to begin with a one: a in [2^63, 2^64) over b in [2^63, 2^64)
    // lies in (1/2, 2), so a * 2^63 / b is in [2^62, 2^64) and fits 64 bits.
    const std::uint64_t divisor = kPowersOfTen[-exponent];
    const int shift_a = std::countl_zero(mantissa);
    const int shift_b = std::countl_zero(divisor);
    const std::uint64_t a = mantissa << shift_a;
    const std::uint64_t b = divisor << shift_b;
    const std::uint64_t high = a >> 1;  // below b, so the quotient fits 64 bits
    const std::uint64_t low = a << 63;
    std::uint64_t q;
    std::uint64_t remainder;
#if defined(__x86_64__)
    // One hardware division of 128 by 64 bits; the library's general routine for 128-bit
    // division takes several times as many instructions.
    __asm__("divq %4" : "=a"(q), "=d"(remainder) : "a"(low), "d"(high), "rm"(b) : "cc");
#else
    const U128 dividend = (static_cast<U128>(high) << 64) | low;
    q = static_cast<std::uint64_t>(dividend / b);
    remainder = static_cast<std::uint64_t>(dividend % b);
#endif
    return {q, remainder, shift_b - shift_a - 63, shift_a};
}

// The top 64 bits of mantissa times ten to `exponent` (exponent >= 0) as q in [2^63, 2^64),
// the value being (q + fraction) times two to `scale`; `below` nonzero when the fraction is;
// `lead` the shift that normalised the product.
struct Product {
    std::uint64_t q;
    std::uint64_t below;
    int scale;
    int lead;
};

Product multiply(std::uint64_t mantissa, std::int64_t exponent) {
    // The product is exact in 128 bits; shifted to begin with a one, its top 64 bits and
    // whether anything lies below them decide the rounding.
    const U128 product = static_cast<U128>(mantissa) * kPowersOfTen[exponent];
    const auto high = static_cast<std::uint64_t>(product >> 64);
    const int lead = high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<std::uint64_t>(product));
    const U128 top = product << lead;
    return {static_cast<std::uint64_t>(top >> 64), static_cast<std::uint64_t>(top), 64 - lead, lead};
}

// Whether every q + fraction with q from q to q + spread (a fraction below one, above zero at
// q itself) rounds like q with a nonzero fraction: no midpoint between two 53-bit results lies
// among them, and they all have q's length in bits.
bool rounds_alike(std::uint64_t q, std::uint64_t spread) {
    const int drop = 64 - std::countl_zero(q) - 53;  // 10 or 11
    const std::uint64_t unit = std::uint64_t{1} << drop;
    const std::uint64_t rest = q & (unit - 1);
    const std::uint64_t half = unit >> 1;
    if (spread >= half) return false;  // a short mantissa: one unit of it spans midpoints
    const std::uint64_t top = q + spread + 1;
    if (top < q || std::countl_zero(top) != std::countl_zero(q)) return false;
    // The first midpoint above q (one at q itself lies below the value, which is above q).
    const std::uint64_t to_midpoint = rest < half ? half - rest : unit + half - rest;
    return spread + 1 <= to_midpoint;
}

}  // namespace

bool scale_bracket(std::uint64_t mantissa, std::int64_t exponent, double& value) {
    if (mantissa == 0 || exponent < -kMaxScaledExponent || exponent > kMaxScaledExponent) return false;
    if (exponent >= 0) {
        const Product p = multiply(mantissa, exponent);
        // One more unit of the mantissa adds ten to the exponent, shifted as the product was;
        // with the bits below q it raises q by at most its top half plus one.
        const U128 unit = static_cast<U128>(kPowersOfTen[exponent]) << p.lead;
        const std::uint64_t spread = static_cast<std::uint64_t>(unit >> 64) + 1;
        if (!rounds_alike(p.q, spread)) return false;
        value = round_to_double(p.q, true, p.scale);
        return true;
    }
    const Quotient d = divide(mantissa, exponent);
    // One more unit of the mantissa raises a * 2^63 / b by 2^(shift_a + 63) / b, at most
    // 2^shift_a, since b is at least 2^63.
    const std::uint64_t spread = (std::uint64_t{1} << d.mantissa_shift) + 1;
    if (d.mantissa_shift >= 11 || !rounds_alike(d.q, spread)) return false;
    value = round_to_double(d.q, true, d.scale);
    return true;
}

bool scale_exactly(std::uint64_t mantissa, std::int64_t exponent, double& value) {
    if (mantissa == 0 || exponent < -kMaxScaledExponent || exponent > kMaxScaledExponent) return false;
    if (exponent >= 0) {
        const Product p = multiply(mantissa, exponent);
        value = round_to_double(p.q, p.below != 0, p.scale);
        return true;
    }
    const Quotient d = divide(mantissa, exponent);
    value = round_to_double(d.q, d.remainder != 0, d.scale);
    return true;
}
#else
bool scale_exactly(std::uint64_t, std::int64_t, double&) { return false; }
bool scale_bracket(std::uint64_t, std::int64_t, double&) { return false; }
#endif

}  // namespace record_io
