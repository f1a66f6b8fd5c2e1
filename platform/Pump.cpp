#include "Pump.h"

#include <utility>

namespace {
TPumpHook& CurrentHook() {
    static TPumpHook hook;
    return hook;
}
}  // namespace

TPumpHook SetPumpHook(TPumpHook hook) { return std::exchange(CurrentHook(), std::move(hook)); }

void PumpEvents() {
    if (CurrentHook()) CurrentHook()();
}
