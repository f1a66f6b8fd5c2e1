#include "app/Headless.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/WaylandDisplay.h"
#include "app/XDisplay.h"

namespace {

// Whether the environment variable name is set and not empty.
bool EnvironmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Whether a Qt platform name (before its ":" options) draws no window on any screen: the
// windowless ones never fail to start, and nobody can answer their dialogs.
bool IsWindowlessPlatform(std::string_view name) {
    name = name.substr(0, name.find(':'));
    return name == "offscreen" || name == "minimal";
}

// The platform Qt tries first of a list such as "xcb;offscreen".
std::string_view FirstPlatform(std::string_view platforms) {
    return platforms.substr(0, platforms.find(';'));
}

// The platform the command line chooses with -platform NAME (or --platform), or "" for none.
std::string_view PlatformArgument(int argc, char** argv) {
    for (int index = 1; index + 1 < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "-platform" || argument == "--platform") return argv[index + 1];
    }
    return {};
}

// Says that the display the environment variable names cannot be opened; true, as the run goes
// on without a window.
bool RunsWithoutWindow(const char* variable) {
    const char* display = std::getenv(variable);
    std::fprintf(stderr, "Cannot open the display \"%s\": running without a window.\n",
                 display ? display : "");
    return true;
}

}  // namespace

bool ChooseHeadless(int argc, char** argv) {
    const std::string_view argument = PlatformArgument(argc, argv);
    if (!argument.empty()) return IsWindowlessPlatform(FirstPlatform(argument));
    const char* variable = std::getenv("QT_QPA_PLATFORM");
    const std::string_view first = FirstPlatform(variable ? variable : "");
    if (!first.empty() && first != "xcb") return IsWindowlessPlatform(first);
    if (first.empty() && EnvironmentSet("WAYLAND_DISPLAY")) {
        if (WaylandDisplayAnswers()) return false;
        // Qt turns to the X display next, if one is named.
        if (!EnvironmentSet("DISPLAY")) return RunsWithoutWindow("WAYLAND_DISPLAY");
    } else if (first.empty() && !EnvironmentSet("DISPLAY")) {
        return true;
    }
    return !XDisplayOpens() && RunsWithoutWindow("DISPLAY");
}
