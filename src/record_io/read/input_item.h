// The destinations of a free-form read, shared by the general reader and the one-pass read.
#pragma once

#include <cstdint>

namespace record_io {

enum class ItemKind { Int32, Real64 };

// One destination of a free-form read. A null value or an early stop leaves the variable unchanged.
struct InputItem {
    ItemKind kind;
    void* variable;

    static InputItem of(std::int32_t& v) { return {ItemKind::Int32, &v}; }
    static InputItem of(double& v) { return {ItemKind::Real64, &v}; }
};

}  // namespace record_io
