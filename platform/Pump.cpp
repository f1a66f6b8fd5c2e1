#include "Pump.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace {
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
    if (CurrentHook()) CurrentHook()();
}

TCancelQuery SetCancelQuery(TCancelQuery query) {
    return std::exchange(CurrentQuery(), std::move(query));
}

bool CancelRequested() {
    return CurrentQuery() && CurrentQuery()();
}

bool WaitPumping(std::chrono::milliseconds duration) {
    using TClock = std::chrono::steady_clock;
    const TClock::time_point end = TClock::now() + duration;
    while (!CancelRequested()) {
        const TClock::time_point now = TClock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(
            std::min<TClock::duration>(end - now, std::chrono::milliseconds(kPumpSliceMs)));
        PumpEvents();
    }
    return false;
}
