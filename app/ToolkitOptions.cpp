#include "app/ToolkitOptions.h"

#include <algorithm>
#include <iterator>
#include <span>

#include "platform/Environment.h"

namespace {

// How Qt takes an option.
enum class TTaking {
    Alone,           // the option alone: "-reverse"
    WithValue,       // the option and the next argument, also when it is the last
    WithValueIfAny,  // the option and the next argument; the last argument alone stays
    JoinedValue,     // the option with "=VALUE" joined: "-style=fusion"
};

// Where a value taken goes.
enum class TValue { Ignored, Platform, Display };

struct TToolkitOption {
    std::string_view Name;
    TTaking Taking;
    bool WhileX = false;  // taken only while the platform chosen so far is X's (xcb)
    TValue Value = TValue::Ignored;
};

// Qt's passes over the command line, in order, each over what the one before left: the
// platform's, the X platform's own (only where it is the one loaded), the core application's,
// the GUI application's and the widget application's.
constexpr TToolkitOption kPlatformPass[] = {
    {"-platformpluginpath", TTaking::WithValue},
    {"-platform", TTaking::WithValue, false, TValue::Platform},
    {"-platformtheme", TTaking::WithValue},
    {"-qwindowgeometry", TTaking::WithValue},
    {"-qwindowtitle", TTaking::WithValue},
    {"-qwindowicon", TTaking::WithValue},
    {"-geometry", TTaking::WithValue, true},
    {"-title", TTaking::WithValue, true},
    {"-icon", TTaking::WithValue, true},
};
constexpr TToolkitOption kXPass[] = {
    {"-display", TTaking::WithValueIfAny, false, TValue::Display},
    {"-name", TTaking::WithValueIfAny},
    {"-visual", TTaking::WithValueIfAny},
    {"-nograb", TTaking::Alone},
    {"-dograb", TTaking::Alone},
};
constexpr TToolkitOption kCorePass[] = {
    {"-qmljsdebugger=", TTaking::JoinedValue},
    {"-qmljsdebugger", TTaking::WithValueIfAny},
};
constexpr TToolkitOption kGuiPass[] = {
    {"-plugin", TTaking::WithValue},     {"-reverse", TTaking::Alone},
    {"-testability", TTaking::Alone},    {"-style=", TTaking::JoinedValue},
    {"-style", TTaking::WithValueIfAny}, {"-session", TTaking::WithValueIfAny},
};
constexpr TToolkitOption kWidgetsPass[] = {
    {"-stylesheet=", TTaking::JoinedValue},
    {"-stylesheet", TTaking::WithValueIfAny},
    {"-widgetcount", TTaking::Alone},
    {"-qdevel", TTaking::Alone},
    {"-qdebug", TTaking::Alone},
};

constexpr std::span<const TToolkitOption> kLaterPasses[] = {kCorePass, kGuiPass, kWidgetsPass};

// Whether a platform list names X's first: Qt reads the X options then.
bool IsX(std::string_view platforms) {
    return platforms.starts_with("xcb");
}

// Whether Qt ends up on X with the platform list: the first that is not Wayland's (whose
// display a run without a window could not open) is X's.
bool EndsOnX(std::string_view platforms) {
    while (platforms.starts_with("wayland")) {
        const size_t next = platforms.find(';');
        platforms = next == std::string_view::npos ? "" : platforms.substr(next + 1);
    }
    return IsX(platforms);
}

// The option of pass that argument names, if it is one; Qt reads "--name" as "-name".
const TToolkitOption* OptionOf(std::span<const TToolkitOption> pass, std::string_view argument,
                               std::string_view platforms) {
    if (argument.starts_with("--")) argument.remove_prefix(1);
    const auto named = std::find_if(pass.begin(), pass.end(), [&](const auto& option) {
        if (option.WhileX && !IsX(platforms)) return false;
        return option.Taking == TTaking::JoinedValue ? argument.starts_with(option.Name)
                                                     : argument == option.Name;
    });
    return named == pass.end() ? nullptr : &*named;
}

// One pass over line.Arguments: what pass takes goes, with the platform and display it sets.
void TakePass(std::span<const TToolkitOption> pass, TToolkitCommandLine& line,
              std::string& platforms) {
    std::vector<std::string> kept;
    const auto& arguments = line.Arguments;
    for (size_t index = 0; index < arguments.size(); ++index) {
        const TToolkitOption* option = OptionOf(pass, arguments[index], platforms);
        const bool last = index + 1 == arguments.size();
        if (!option || (option->Taking == TTaking::WithValueIfAny && last)) {
            kept.push_back(arguments[index]);
            continue;
        }
        if (option->Taking != TTaking::WithValue && option->Taking != TTaking::WithValueIfAny)
            continue;
        if (++index == arguments.size()) continue;
        if (option->Value == TValue::Platform) platforms = line.Platform = arguments[index];
        if (option->Value == TValue::Display) line.Display = arguments[index];
    }
    line.Arguments = std::move(kept);
}

}  // namespace

TToolkitCommandLine TakeToolkitOptions(const std::vector<std::string>& arguments,
                                       std::string_view chosen, std::string_view defaults) {
    TToolkitCommandLine line{arguments, std::string(chosen), ""};
    std::string platforms(chosen.empty() ? defaults : chosen);
    TakePass(kPlatformPass, line, platforms);
    if (EndsOnX(platforms)) TakePass(kXPass, line, platforms);
    for (const std::span<const TToolkitOption> pass : kLaterPasses) TakePass(pass, line, platforms);
    return line;
}

TToolkitCommandLine TakeToolkitOptions(const std::vector<std::string>& arguments) {
    const bool wayland =
        !Environment("WAYLAND_DISPLAY").empty() || Environment("XDG_SESSION_TYPE") == "wayland";
    return TakeToolkitOptions(arguments, Environment("QT_QPA_PLATFORM"),
                              wayland ? "wayland;xcb" : "xcb");
}
