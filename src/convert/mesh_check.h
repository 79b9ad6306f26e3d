// What MESHCONV_CHECK looks at in each export line: the names a simulator trips on, then the
// values it cannot use. Both keep fixed memory; the findings are reported once MESH is complete.
#pragma once

#include "convert/line_queue.h"
#include "convert/names_check.h"
#include "convert/values_check.h"

namespace convert {

class MeshCheck {
public:
    // Takes the names check's bitmap; std::bad_alloc when there is no memory for it.
    explicit MeshCheck(NameRange range) : names_(range), values_(range) {}

    // Each element line and then each connection line, in the order of the export.
    void element(const LineValues& values) {
        names_.element(ElementLine{values}.number(), values.line);
        values_.element(values);
    }
    void connection(const LineValues& values) {
        const ConnectionLine line{values};
        names_.connection(line.first_number(), line.second_number(), values.line);
        values_.connection(values);
    }

    const NamesCheck& names() const { return names_; }
    const ValuesCheck& values() const { return values_; }

    // The number of the first kind found, the names' kinds before the values'; 0 when nothing was.
    int status() const {
        const int names = names_.status();
        return names != 0 ? names : values_.status();
    }

private:
    NamesCheck names_;
    ValuesCheck values_;
};

// Reports the names' findings, then the values', and records the exit status of the first
// kind found. Nothing on a clean mesh.
void report_mesh_check(const MeshCheck& check);

}  // namespace convert
