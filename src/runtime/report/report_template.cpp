/*
 * Gives callers an owned string by running the header's expansion into it.
 */
#include "runtime/report/report_template.h"

namespace runtime {

std::string expand_template(std::string_view tmpl, std::span<const ReportArg> args) {
    std::string text;
    expand_template_into(text, tmpl, args);
    return text;
}

}  // namespace runtime
