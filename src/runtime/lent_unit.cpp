#include "runtime/lent_unit.h"

#include <exception>
#include <mutex>
#include <span>

#include "platform/console_signals.h"
#include "platform/float_control.h"
#include "runtime/faults/exception_frame.h"
#include "runtime/report/report.h"

namespace runtime {
namespace {

// A read failure on the lent unit's thread, thrown from its failure route to the end of the reading.
struct ReadFailure {
    int number;
    record_io::ErrorCode code;
};

}  // namespace

// While the unit is lent its bytes still come from its file, after the reading's own step,
// and a failure is thrown back to the end of the reading; its writes go where they went.
class LentUnit::Channel final : public record_io::ByteSource, public record_io::FailureRoute {
public:
    Channel(Unit& unit, UnitReading& reading) : unit_(unit), reading_(reading) {}

    record_io::ReadResult read(std::span<char> into) override {
        reading_.before_read();
        return unit_.channel.read(into);
    }
    [[noreturn]] void fail(int number, record_io::ErrorCode code) override { throw ReadFailure{number, code}; }

    // The reading, inside the thread's exception frame. The unit is held throughout, so that
    // an end of the run on another thread passes it over instead of closing it under the
    // reading; it is free again once the reading has stopped.
    static void run(void* context) {
        Channel& self = *static_cast<Channel*>(context);
        try {
            record_io::HeldUnit held(self.unit_.io);
            self.reading_.read(held);
        } catch (const ReadFailure& failure) {
            self.reading_.failed(failure.number, failure.code);
        }
        self.finished_ = true;
    }

    UnitReading& reading() { return reading_; }
    bool finished() const { return finished_; }

private:
    Unit& unit_;
    UnitReading& reading_;
    bool finished_ = false;  // false when a program exception abandoned run()
};

LentUnit::LentUnit(Unit& unit, UnitReading& reading)
    : unit_(unit), channel_(std::make_unique<Channel>(unit, reading)) {
    {
        std::lock_guard hold(unit_.io.lock);
        unit_.io.source = channel_.get();
        unit_.io.failure = channel_.get();
    }
    try {
        // The console events stay with the thread that takes them now.
        const platform::EventSignalsBlocked events_elsewhere;
        thread_ = std::thread(run_reading, this);
    } catch (const std::exception&) {  // std::system_error, or std::bad_alloc for its state
        give_back();
    }
}

LentUnit::~LentUnit() { give_back(); }

void LentUnit::run_reading(LentUnit* lent) {
    // The processor's floating-point mode belongs to the thread: the same as the conversion's.
    platform::set_subnormal_flush();
    Channel& channel = *lent->channel_;
    run_in_exception_frame(&Channel::run, &channel);
    if (!channel.finished()) channel.reading().abandoned();
}

void LentUnit::give_back() {
    if (thread_.joinable()) thread_.join();
    std::unique_lock hold(unit_.io.lock, std::try_to_lock);
    if (hold.owns_lock() && unit_.io.source == channel_.get()) unit_.attach_own();
}

}  // namespace runtime
