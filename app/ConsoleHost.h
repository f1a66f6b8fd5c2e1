#pragma once
// The download run without a window: status texts, progress and dialogs on standard error,
// the debug log, and SIGINT, SIGTERM or SIGHUP taken as a confirmed cancel.
#include "app/run/Startup.h"

// Does the start-up and the run of startup without a window and returns the exit code: 0 after
// a refused start-up or a complete run, 10 after a cancelled one. In advanced mode, where
// nobody can press Start, it waits for a cancel signal and ends with 0.
int RunHeadless(const TStartup& startup);
