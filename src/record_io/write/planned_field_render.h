// One planned field rendered from an item of the type it takes: the code every record runs
// through, whether its fields are chosen one by one from the plan or known when compiled.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "record_io/write/digit_pairs.h"
#include "record_io/write/exponent_field.h"
#include "record_io/write/field_render.h"
#include "record_io/write/record_plan.h"

namespace record_io::planned {

[[gnu::always_inline]] inline void literal(const PlannedField& f, char* out) { copy_columns(out, f.text.data(), f.width); }

[[gnu::always_inline]] inline void blank(const PlannedField& f, char* out) { fill_columns(out, f.width, ' '); }

// An item of another type than the field takes renders as asterisks.
[[gnu::always_inline]] inline void wrong_item(const PlannedField& f, char* out) { fill_columns(out, f.width, '*'); }

[[gnu::always_inline]] inline void character(const PlannedField& f, std::string_view text, char* out) {
    // A text at least as long as the field, the common case, by one copy (of the field's
    // width: the smaller of the two, which tells the compiler a short text's copy is short).
    if (text.size() >= f.width) return copy_columns(out, text.data(), std::min<std::size_t>(text.size(), f.width));
    f.character(text, f.width, out);
}

[[gnu::always_inline]] inline void integer(const PlannedField& f, std::int32_t value, char* out) {
    // The most common fields, 0 to 99 with one minimum digit, without a call: blanks and one pair.
    if (static_cast<std::uint32_t>(value) < 100 && f.pairs) {
        if (f.width != 2) fill_columns(out, f.width - 2, ' ');
        std::memcpy(out + (f.width - 2), &kSmallFields[static_cast<std::size_t>(value) * 2], 2);
        return;
    }
    f.integer(value, f.width, f.digits, out);
}

template <typename Real>
[[gnu::always_inline]] inline void exponent(const PlannedField& f, Real value, char* out) {
    render_exponent(value, f.width, f.digits, out);
}

// The MESH records' field: width 10, four digits.
template <typename Real>
[[gnu::always_inline]] inline void exponent_10_4(Real value, char* out) {
    put_exponent_10_4(value, out);
}

}  // namespace record_io::planned
