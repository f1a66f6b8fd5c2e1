#pragma once
// Whether the program runs without a display: then the console hosts the run (ConsoleHost.h).

#include "app/ToolkitOptions.h"

// True when the program is to run headless: the Qt platform chosen first (the command line's
// -platform, else QT_QPA_PLATFORM) is offscreen or minimal, or none is chosen and there is no
// display (neither WAYLAND_DISPLAY set nor an X display named by -display or DISPLAY), or the
// display that Qt would open (no platform or xcb chosen) cannot be opened, which one line on
// standard error says: the Wayland display does not answer and no X display is named, or the X
// display does not answer.
bool ChooseHeadless(const TToolkitCommandLine& commandLine);
