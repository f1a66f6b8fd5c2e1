#pragma once
// The window, which lives in a module of its own beside the real executable with Qt behind it:
// a run without a display never loads either.
#include <optional>

// Loads the window module and runs the window with the program's command line; its exit code.
// Nothing when the module cannot be loaded, which one line on standard error says.
//
// The module is the file GETSOURCE_WINDOW_MODULE in the folder of the real executable (as
// /proc/self/exe names it): never a path from the environment or the current folder. It is
// opened without following a link and loaded only when it is a regular file, and it and its
// folder belong to root or to the user running the program and nobody else may write them;
// the loader then maps the very file that was checked, through its open descriptor. A module of
// another version of the program is not run.
std::optional<int> RunWindow(int argc, char** argv);
