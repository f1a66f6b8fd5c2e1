#pragma once
// The window toolkit's own options on the command line, which the toolkit takes away before
// the program reads its arguments: a run without a display takes them away the same way, so
// that "getsource -platform offscreen N SOURCEDIR" means what it means with a window, and the
// platform and X display they choose decide whether there is a window at all.
#include <string>
#include <string_view>
#include <vector>

// What Qt 6's application object makes of the command line.
struct TToolkitCommandLine {
    std::vector<std::string> Arguments;  // those left for the program
    std::string Platform;  // the platform list chosen: -platform's, else QT_QPA_PLATFORM's, or ""
    std::string Display;   // the X display -display names, or ""
};

// arguments (those after the program's name) as Qt 6's application object takes its options
// from them ("-platform offscreen", "--style=fusion", "-reverse", "-display :1", ...), in the
// passes and the order in which it takes them. chosen is QT_QPA_PLATFORM's list, defaults the
// list Qt starts from without one; the X options ("-geometry", "-display", ...) are taken only
// where the platform is X's.
TToolkitCommandLine TakeToolkitOptions(const std::vector<std::string>& arguments,
                                       std::string_view chosen, std::string_view defaults);

// The same with QT_QPA_PLATFORM and Qt's defaults from the environment: Wayland first where
// WAYLAND_DISPLAY is set or the session is a Wayland one, then X.
TToolkitCommandLine TakeToolkitOptions(const std::vector<std::string>& arguments);
