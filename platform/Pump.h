#pragma once
// The hook that keeps the window alive during long waits: network code waits in slices of at
// most 50 ms and calls PumpEvents between them. The application installs a hook that
// processes pending window events; tests install their own. No hook: PumpEvents does nothing.
#include <functional>

constexpr int kPumpSliceMs = 50;

using TPumpHook = std::function<void()>;

// Installs hook (an empty function removes it) and returns the previous one.
TPumpHook SetPumpHook(TPumpHook hook);
void PumpEvents();
