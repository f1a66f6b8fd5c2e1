#pragma once
// The entry of the window module: the program loads the module only where there is a display,
// so that a run without one never loads Qt.

// Runs the window with the program's command line (argc and argv as main got them) and returns
// the exit code.
extern "C" int GetSourceWindowMain(int argc, char** argv);
