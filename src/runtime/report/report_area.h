// The area a report is composed in: the report line and the call-stack listing behind it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>

#include "runtime/traceback/traceback.h"

namespace runtime {

// The size of a full report area: the room a listing may fill. A listing is only written
// into one of this size.
inline constexpr std::size_t kReportAreaSize = kListingAreaSize;

// One area, owned (an exact-size fallback area from the heap) or lent (the run's static area,
// given back when the ReportArea ends).
class ReportArea {
public:
    ReportArea() = default;
    ReportArea(std::unique_ptr<char[]> owned, std::size_t size) : owned_(std::move(owned)), size_(owned_ ? size : 0) {}
    ReportArea(std::span<char> lent, std::atomic<bool>& holder) : lent_(lent.data()), size_(lent.size()), holder_(&holder) {}
    ReportArea(ReportArea&& other) noexcept { *this = std::move(other); }
    ReportArea& operator=(ReportArea&& other) noexcept;
    ~ReportArea() { give_back(); }

    explicit operator bool() const { return size_ != 0; }
    std::span<char> span() const { return {owned_ ? owned_.get() : lent_, size_}; }

private:
    void give_back();

    std::unique_ptr<char[]> owned_;
    char* lent_ = nullptr;
    std::size_t size_ = 0;
    std::atomic<bool>* holder_ = nullptr;
};

// One of the run's two static report areas, each twice the full size so that its text can take
// a CR before every LF in place. Empty when other reports hold both (reports on other threads,
// or the report that a fault on this thread interrupted).
ReportArea take_static_report_area();

}  // namespace runtime
