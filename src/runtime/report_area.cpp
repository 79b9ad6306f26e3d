/*
 * Hands out one static area to a single holder at a time, tracked by an atomic flag. A taker that
 * finds it held gets an empty area at once instead of waiting.
 */
#include "runtime/report_area.h"

namespace runtime {
namespace {

char g_area[2 * kReportAreaSize];
std::atomic<bool> g_area_held{false};

}  // namespace

ReportArea& ReportArea::operator=(ReportArea&& other) noexcept {
    if (this == &other) return *this;
    give_back();
    owned_ = std::move(other.owned_);
    lent_ = other.lent_;
    size_ = other.size_;
    holder_ = other.holder_;
    // The source is emptied so that the flag is cleared once, by the new holder.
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
    if (g_area_held.exchange(true, std::memory_order_acquire)) return {};
    return ReportArea(std::span<char>(g_area), g_area_held);
}

}  // namespace runtime
