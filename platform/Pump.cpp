/*
 * Keeps one hook, one cancel query and the time of the last pump for the whole process. Waits and
 * busy loops measure from that shared time, so a pump made anywhere postpones the next one that is
 * due.
 */
#include "platform/Pump.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

namespace {
using TClock = std::chrono::steady_clock;

// When PumpEvents last ran, in ticks of TClock.
std::atomic<TClock::rep> LastPump{TClock::now().time_since_epoch().count()};

TPumpHook& CurrentHook() {
    static TPumpHook hook;
    return hook;
}

TCancelQuery& CurrentQuery() {
    static TCancelQuery query;
    return query;
}
}  // namespace

TPumpHook SetPumpHook(TPumpHook hook) {
    return std::exchange(CurrentHook(), std::move(hook));
}

void PumpEvents() {
    // Noted before the hook runs, so the hook's own time counts towards the slice, and a PumpIfDue
    // made early inside it does not pump again.
    LastPump = TClock::now().time_since_epoch().count();
    if (CurrentHook()) CurrentHook()();
}

std::chrono::milliseconds TimeUntilPumpDue() {
    const TClock::time_point due = TClock::time_point(TClock::duration(LastPump.load())) +
                                   std::chrono::milliseconds(kPumpSliceMs);
    // Rounded up, so 0.3 ms left gives 1 and zero means truly due.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - TClock::now());
    return std::clamp(left, std::chrono::milliseconds(0), std::chrono::milliseconds(kPumpSliceMs));
}

bool PumpIfDue() {
    if (TimeUntilPumpDue().count() > 0) return false;
    PumpEvents();
    return true;
}

TCancelQuery SetCancelQuery(TCancelQuery query) {
    return std::exchange(CurrentQuery(), std::move(query));
}

bool CancelRequested() {
    return CurrentQuery() && CurrentQuery()();
}

bool WaitPumping(std::chrono::milliseconds duration) {
    const TClock::time_point end = TClock::now() + duration;
    // Asked before the time is looked at, so a cancel wins even when the duration is zero or has
    // just passed.
    while (!CancelRequested()) {
        const TClock::time_point now = TClock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(
            std::min<TClock::duration>(end - now, std::chrono::milliseconds(kPumpSliceMs)));
        PumpEvents();
    }
    return false;
}
