/*
 * Lends out the static areas under one flag each: taking an area sets its flag, and the end of the
 * ReportArea holding it clears it.
 */
#include "runtime/report/report_area.h"

#include "runtime/fault_path/prepared/fault_preparation.h"

namespace runtime {

static_assert(PreparedReportAreas::kAreaSize == 2 * kReportAreaSize);

ReportArea& ReportArea::operator=(ReportArea&& other) noexcept {
    if (this == &other) return *this;
    give_back();
    owned_ = std::move(other.owned_);
    lent_ = other.lent_;
    size_ = other.size_;
    holder_ = other.holder_;
    other.lent_ = nullptr;
    other.size_ = 0;
    // Otherwise the end of `other` would clear the flag while this area is still in use.
    other.holder_ = nullptr;
    return *this;
}

void ReportArea::give_back() {
    if (holder_ != nullptr) holder_->store(false, std::memory_order_release);
    holder_ = nullptr;
    lent_ = nullptr;
    owned_.reset();
    size_ = 0;
}

ReportArea take_static_report_area() {
    PreparedReportAreas& areas = fault_preparation().areas;
    for (int i = 0; i < PreparedReportAreas::kCount; ++i) {
        // An old value of false means the area was free; a held one is passed over, not waited
        // for.
        if (!areas.held[i].exchange(true, std::memory_order_acquire)) {
            return ReportArea(std::span<char>(areas.bytes[i]), areas.held[i]);
        }
    }
    return {};
}

}  // namespace runtime
