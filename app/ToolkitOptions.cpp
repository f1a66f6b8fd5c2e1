#include "app/ToolkitOptions.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

// How Qt takes an option.
enum class TTaking {
    Alone,           // the option alone: "-reverse"
    WithValue,       // the option and the next argument, also when it is the last
    WithValueIfAny,  // the option and the next argument; the last argument alone stays
    JoinedValue,     // the option with "=VALUE" joined: "-style=fusion"
};

struct TToolkitOption {
    std::string_view Name;
    TTaking Taking;
};

constexpr TToolkitOption kOptions[] = {
    {"-platform", TTaking::WithValue},
    {"-platformpluginpath", TTaking::WithValue},
    {"-platformtheme", TTaking::WithValue},
    {"-plugin", TTaking::WithValue},
    {"-qwindowgeometry", TTaking::WithValue},
    {"-qwindowtitle", TTaking::WithValue},
    {"-qwindowicon", TTaking::WithValue},
    {"-style", TTaking::WithValueIfAny},
    {"-stylesheet", TTaking::WithValueIfAny},
    {"-session", TTaking::WithValueIfAny},
    {"-qmljsdebugger", TTaking::WithValueIfAny},
    {"-style=", TTaking::JoinedValue},
    {"-stylesheet=", TTaking::JoinedValue},
    {"-qmljsdebugger=", TTaking::JoinedValue},
    {"-reverse", TTaking::Alone},
    {"-testability", TTaking::Alone},
    {"-widgetcount", TTaking::Alone},
    {"-qdebug", TTaking::Alone},
};

// The option argument names, if it is one; Qt reads "--name" as "-name".
const TToolkitOption* OptionOf(std::string_view argument) {
    if (argument.starts_with("--")) argument.remove_prefix(1);
    const auto named =
        std::find_if(std::begin(kOptions), std::end(kOptions), [&](const auto& option) {
            return option.Taking == TTaking::JoinedValue ? argument.starts_with(option.Name)
                                                         : argument == option.Name;
        });
    return named == std::end(kOptions) ? nullptr : named;
}

}  // namespace

std::vector<std::string> WithoutToolkitOptions(const std::vector<std::string>& arguments) {
    std::vector<std::string> kept;
    for (size_t index = 0; index < arguments.size(); ++index) {
        const TToolkitOption* option = OptionOf(arguments[index]);
        const bool last = index + 1 == arguments.size();
        if (!option || (option->Taking == TTaking::WithValueIfAny && last)) {
            kept.push_back(arguments[index]);
            continue;
        }
        if (option->Taking == TTaking::WithValue || option->Taking == TTaking::WithValueIfAny)
            ++index;
    }
    return kept;
}
