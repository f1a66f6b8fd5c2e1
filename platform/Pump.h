#pragma once
// The hook that keeps the window alive during long waits: network code waits in slices of at
// most 50 ms and calls PumpEvents between them. The application installs a hook that
// processes pending window events; tests install their own. No hook: PumpEvents does nothing.
#include <chrono>
#include <functional>

constexpr int kPumpSliceMs = 50;

using TPumpHook = std::function<void()>;

// Installs hook (an empty function removes it) and returns the previous one.
TPumpHook SetPumpHook(TPumpHook hook);
void PumpEvents();

// Calls PumpEvents when a slice has passed since the last pump, wherever that was; true when it
// pumped. For loops that are rarely idle long enough to wait, and for waits that data keeps
// ending early: the window stays alive and a cancel is heard, while a fast stream is not slowed
// by a pump at every read.
bool PumpIfDue();
// How long until PumpIfDue pumps next: at most one slice, zero when it is due.
std::chrono::milliseconds TimeUntilPumpDue();

// The question a long wait asks after each pump: has the user cancelled the work it belongs
// to? A wait that hears yes ends at once, so that no peer, device or stream can hold a
// cancelled run. The application installs a query that reads the run's cancel flag; tests
// install their own. No query: never cancelled.
using TCancelQuery = std::function<bool()>;

// Installs query (an empty function removes it) and returns the previous one.
TCancelQuery SetCancelQuery(TCancelQuery query);
bool CancelRequested();

// Waits for duration in slices of at most kPumpSliceMs, pumping the window's events after each;
// false as soon as the user has cancelled (CancelRequested), true once the time has passed.
bool WaitPumping(std::chrono::milliseconds duration);
