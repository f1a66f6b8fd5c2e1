#pragma once
// The window toolkit's own options on the command line, which the toolkit takes away before
// the program reads its arguments: a run without a display takes them away the same way, so
// that "getsource -platform offscreen N SOURCEDIR" means what it means with a window.
#include <string>
#include <vector>

// arguments (those after the program's name) without the options that Qt 6's application
// object takes from them ("-platform offscreen", "--style=fusion", "-reverse", ...).
std::vector<std::string> WithoutToolkitOptions(const std::vector<std::string>& arguments);
