#pragma once
// The entry of the window module: the program loads the module only where there is a display,
// so that a run without one never loads Qt.

// Runs the window with the program's command line (argc and argv as main got them) and returns
// the exit code.
extern "C" int GetSourceWindowMain(int argc, char** argv);

// The version of the program the module belongs to: the program loads only its own, as the two
// share how they take the start-up (the cancel signals held from the program's start, say).
extern "C" const char GetSourceWindowVersion[];
