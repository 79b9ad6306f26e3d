// Records whose fields are known when compiled: a shape names the kinds of a plan's fields in
// order, and a record of items of the types those fields take renders through a plan of that
// shape field by field without a choice per field and without OutputItem: the same field
// renderers and the same plan (its columns, widths and digits), unrolled. Any plan of
// another shape renders the general way, with the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "record_io/write/planned_field_render.h"
#include "record_io/write/record_plan.h"
#include "record_io/write/record_writer.h"

namespace record_io {

template <FieldRender... Kinds>
struct RecordShape {
    static constexpr std::array<FieldRender, sizeof...(Kinds)> kKinds{Kinds...};
    static constexpr std::uint64_t kSignature = kinds_signature(kKinds);
    static_assert(kSignature != 0, "a shape of one record of at most kMaxSignedFields fields");
    static_assert(((Kinds != FieldRender::Text) && ...), "a Text field moves the columns behind it");

    static constexpr bool takes_item(FieldRender kind) {
        return kind != FieldRender::Literal && kind != FieldRender::Blank;
    }
    static constexpr std::size_t kItems = (std::size_t{0} + ... + (takes_item(Kinds) ? 1 : 0));
    // For each field, the index of its item among the items (that of the next one for fields
    // without an item, which take none).
    static constexpr auto kItemOf = [] {
        std::array<std::size_t, sizeof...(Kinds)> of{};
        std::size_t item = 0;
        for (std::size_t i = 0; i < kKinds.size(); ++i) {
            of[i] = item;
            if (takes_item(kKinds[i])) ++item;
        }
        return of;
    }();

    static bool of(const RecordPlan& plan) { return plan.signature() == kSignature; }
};

namespace shape_detail {

template <FieldRender Kind, typename Item>
[[gnu::always_inline]] inline void render_field(const PlannedField& f, char* data, const Item& item) {
    char* const out = data + f.column;
    if constexpr (Kind == FieldRender::Literal) {
        planned::literal(f, out);
    } else if constexpr (Kind == FieldRender::Blank) {
        planned::blank(f, out);
    } else if constexpr (Kind == FieldRender::Character) {
        static_assert(std::is_same_v<Item, std::string_view>, "a character field takes a text");
        planned::character(f, item, out);
    } else if constexpr (Kind == FieldRender::Integer) {
        static_assert(std::is_same_v<Item, std::int32_t>, "an integer field takes a 32-bit integer");
        planned::integer(f, item, out);
    } else {
        static_assert(std::is_same_v<Item, double> || std::is_same_v<Item, float>, "an exponent field takes a real");
        if constexpr (Kind == FieldRender::Exponent10x4) {
            planned::exponent_10_4(item, out);
        } else {
            planned::exponent(f, item, out);
        }
    }
}

// The item of field K, or any item for a field that takes none.
template <typename Shape, std::size_t K, typename Items>
[[gnu::always_inline]] inline const auto& item_for(const Items& items) {
    constexpr std::size_t at = Shape::kItemOf[K];
    if constexpr (at < std::tuple_size_v<Items>) {
        return std::get<at>(items);
    } else {
        return std::get<0>(items);
    }
}

template <typename Shape, std::size_t... K, typename Items>
[[gnu::always_inline]] inline void render_fields(std::index_sequence<K...>, const PlannedField* f, char* data,
                                                 const Items& items) {
    (render_field<Shape::kKinds[K]>(f[K], data, item_for<Shape, K>(items)), ...);
}

}  // namespace shape_detail

// Renders the fields of a plan of `Shape` for `items` into the record at `data`; the caller
// has made sure that the plan has that shape (Shape::of) and that the record fits.
template <typename Shape, typename... Items>
[[gnu::always_inline]] inline void render_shaped(const RecordPlan& plan, char* data, const Items&... items) {
    static_assert(sizeof...(Items) == Shape::kItems, "one item for each data field of the shape");
    shape_detail::render_fields<Shape>(std::make_index_sequence<Shape::kKinds.size()>{}, plan.fields(), data,
                                       std::forward_as_tuple(items...));
}

// The record of `items` rendered into `out` as render_record renders it: through the shape
// when the plan has it, the general way otherwise. Its length; 0, with nothing rendered, for
// a record longer than `out`.
template <typename Shape, typename... Items>
[[gnu::always_inline]] inline std::size_t render_record_of(const RecordPlan& plan, std::span<char> out,
                                                          const Items&... items) {
    if (Shape::of(plan)) {
        const std::size_t length = plan.records()[0].length;
        if (length > out.size()) return 0;
        render_shaped<Shape>(plan, out.data(), items...);
        return length;
    }
    const OutputItem general[] = {items...};
    return render_record(plan, general, out);
}

// Writes the record of `items` to the unit under the lock the caller holds, in one write, as
// write_records does: through the shape when the plan has it.
template <typename Shape, typename... Items>
[[gnu::always_inline]] inline void write_record_of(HeldUnit& unit, const RecordPlan& plan, const Items&... items) {
    if (Shape::of(plan)) {
        const std::size_t length = plan.records()[0].length;
        render_shaped<Shape>(plan, record_area(unit, length), items...);
        return send_record(unit, length);
    }
    const OutputItem general[] = {items...};
    write_records(unit, plan, general);
}

}  // namespace record_io
