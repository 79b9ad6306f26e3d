#include "runtime/report/report_area.h"

namespace runtime {
namespace {

// Two areas: a fault report finds one free while another thread's report (a console event's,
// say) holds the other.
constexpr int kAreas = 2;
char g_areas[kAreas][2 * kReportAreaSize];
std::atomic<bool> g_held[kAreas] = {};

}  // namespace

ReportArea& ReportArea::operator=(ReportArea&& other) noexcept {
    if (this == &other) return *this;
    give_back();
    owned_ = std::move(other.owned_);
    lent_ = other.lent_;
    size_ = other.size_;
    holder_ = other.holder_;
    other.lent_ = nullptr;
    other.size_ = 0;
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
    for (int i = 0; i < kAreas; ++i) {
        if (!g_held[i].exchange(true, std::memory_order_acquire)) return ReportArea(std::span<char>(g_areas[i]), g_held[i]);
    }
    return {};
}

}  // namespace runtime
