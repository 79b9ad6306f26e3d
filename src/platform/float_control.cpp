#include "platform/float_control.h"

#include <xmmintrin.h>

namespace platform {
namespace {
// MXCSR bits: FTZ (flush to zero, bit 15) and DAZ (denormals are zero, bit 6).
constexpr unsigned kFlushToZero = 1u << 15;
constexpr unsigned kDenormalsAreZero = 1u << 6;
constexpr unsigned kSubnormalBits = kFlushToZero | kDenormalsAreZero;
}  // namespace

void set_subnormal_flush() { _mm_setcsr(_mm_getcsr() | kSubnormalBits); }

bool subnormal_flush_active() { return (_mm_getcsr() & kSubnormalBits) == kSubnormalBits; }

ExactSubnormals::ExactSubnormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ & ~kSubnormalBits); }

ExactSubnormals::~ExactSubnormals() { _mm_setcsr(saved_); }

}  // namespace platform
