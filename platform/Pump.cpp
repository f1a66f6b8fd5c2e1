#include "Pump.h"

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
