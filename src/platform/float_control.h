// The processor's floating-point control, as far as subnormal handling goes.
#pragma once

namespace platform {

// Flush subnormal results to zero and read subnormal operands as zero, from now on.
void set_subnormal_flush();

// True while subnormal results are flushed and operands read as zero.
bool subnormal_flush_active();

// For its lifetime, lets the processor treat subnormal values exactly; restores the previous
// mode afterwards. For the rare code that must compute with a subnormal value as it is.
class ExactSubnormals {
public:
    ExactSubnormals();
    ~ExactSubnormals();
    ExactSubnormals(const ExactSubnormals&) = delete;
    ExactSubnormals& operator=(const ExactSubnormals&) = delete;

private:
    unsigned saved_;
};

}  // namespace platform
