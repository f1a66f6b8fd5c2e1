#include "app/Headless.h"

#include <cstdio>
#include <string_view>

#include "app/WaylandDisplay.h"
#include "app/XDisplay.h"
#include "platform/Environment.h"

namespace {

// Whether a Qt platform name draws no window on any screen: the windowless ones never fail to
// start, and nobody can answer their dialogs.
bool IsWindowlessPlatform(std::string_view name) {
    return name == "offscreen" || name == "minimal";
}

// The platform Qt tries first of a list such as "xcb;offscreen", without its ":" options.
std::string_view FirstPlatform(std::string_view platforms) {
    platforms = platforms.substr(0, platforms.find(';'));
    return platforms.substr(0, platforms.find(':'));
}

// Says that display cannot be opened; true, as the run goes on without a window.
bool RunsWithoutWindow(const std::string& display) {
    std::fprintf(stderr, "Cannot open the display \"%s\": running without a window.\n",
                 display.c_str());
    return true;
}

}  // namespace

bool ChooseHeadless(const TToolkitCommandLine& commandLine) {
    const std::string_view first = FirstPlatform(commandLine.Platform);
    if (!first.empty() && first != "xcb") return IsWindowlessPlatform(first);
    // Qt's X platform opens the display -display names before the one DISPLAY names.
    const std::string display =
        !commandLine.Display.empty() ? commandLine.Display : Environment("DISPLAY");
    const std::string wayland = Environment("WAYLAND_DISPLAY");
    if (first.empty() && !wayland.empty()) {
        if (WaylandDisplayAnswers()) return false;
        // Qt turns to the X display next, if one is named.
        if (display.empty()) return RunsWithoutWindow(wayland);
    } else if (first.empty() && display.empty()) {
        return true;
    }
    return !XDisplayOpens(display) && RunsWithoutWindow(display);
}
