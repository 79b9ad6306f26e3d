// A unit lent to a reading thread of its own: the thread reads it with the conversion's
// floating-point mode, inside the exception frame, holding the unit throughout, and a read
// failure there is handed back to the reading instead of being reported on that thread.
#pragma once

#include <memory>
#include <thread>

#include "record_io/channel.h"
#include "record_io/unit_io.h"
#include "runtime/units/units.h"

namespace runtime {

// The reading done on the lent unit's thread.
class UnitReading {
public:
    virtual ~UnitReading() = default;

    // Called before each read of the file's bytes, which may wait (a pipe written slowly).
    virtual void before_read() {}

    // The reading, with the unit held. A read failure leaves it through the unit's failure,
    // which ends it here and goes to failed().
    virtual void read(record_io::HeldUnit& held) = 0;

    // The reading stopped at failure `number` with the platform's `code`.
    virtual void failed(int number, record_io::ErrorCode code) = 0;

    // A program exception abandoned the reading and its report let the run go on.
    virtual void abandoned() = 0;
};

class LentUnit {
public:
    // Lends `unit` to a new thread that runs `reading`. When the system refuses the thread,
    // the unit is given back at once and started() is false: the caller reads it itself.
    LentUnit(Unit& unit, UnitReading& reading);
    // Gives the unit back (see give_back).
    ~LentUnit();
    LentUnit(const LentUnit&) = delete;
    LentUnit& operator=(const LentUnit&) = delete;

    // Waits for the reading thread, which has let go of the unit, and gives the unit its own
    // source and failure route back. A unit closed meanwhile by an end of the run stays closed, and one
    // that another thread holds is left as it is: the run is ending there.
    void give_back();

    // True when the reading thread was started.
    bool started() const { return thread_.joinable(); }

    // The source and the failure route of the unit while it is lent.
    class Channel;

private:
    static void run_reading(LentUnit* lent);

    Unit& unit_;
    std::unique_ptr<Channel> channel_;
    std::thread thread_;
};

}  // namespace runtime
