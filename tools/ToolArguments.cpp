#include "ToolArguments.h"

#include <algorithm>

namespace {

// The name an option is known by in a parsed list.
std::string KeyOf(const TOptionSpec& spec) {
    return spec.Short.empty() ? spec.Long : spec.Short;
}

// The spec whose short or long form is name; raises TUsageError when there is none.
const TOptionSpec& FindSpec(const std::vector<TOptionSpec>& specs, const std::string& name) {
    auto found = std::find_if(specs.begin(), specs.end(), [&](const TOptionSpec& spec) {
        return spec.Short == name || spec.Long == name;
    });
    if (found == specs.end()) throw TUsageError{"unknown option " + name};
    return *found;
}

// The option list taking its words one by one.
class TParser {
  public:
    TParser(const std::vector<std::string>& args, const std::vector<TOptionSpec>& specs)
        : FArgs(args), FSpecs(specs) {}

    TArgumentList Run() {
        bool optionsEnded = false;
        while (FNext < FArgs.size()) {
            const std::string& word = FArgs[FNext++];
            if (optionsEnded || word.size() < 2 || word[0] != '-') {
                FParsed.push_back({"", word});
            } else if (word == "--") {
                optionsEnded = true;
            } else if (word[1] == '-') {
                TakeLong(word);
            } else {
                TakeShort(word);
            }
        }
        return std::move(FParsed);
    }

  private:
    // "--name" or "--name=value".
    void TakeLong(const std::string& word) {
        size_t equals = word.find('=');
        const TOptionSpec& spec = FindSpec(FSpecs, word.substr(0, equals));
        if (equals == std::string::npos) return Take(spec, "");
        if (!spec.TakesValue) throw TUsageError{spec.Long + " takes no value"};
        FParsed.push_back({KeyOf(spec), word.substr(equals + 1)});
    }

    // "-x", "-xy" (options without values run together) or "-xVALUE".
    void TakeShort(const std::string& word) {
        for (size_t i = 1; i < word.size(); ++i) {
            const TOptionSpec& spec = FindSpec(FSpecs, std::string("-") + word[i]);
            if (spec.TakesValue) return Take(spec, word.substr(i + 1));
            FParsed.push_back({KeyOf(spec), ""});
        }
    }

    // An option with its value: the one given in the same word, else the next word.
    void Take(const TOptionSpec& spec, const std::string& attached) {
        if (!spec.TakesValue) {
            FParsed.push_back({KeyOf(spec), ""});
        } else if (!attached.empty()) {
            FParsed.push_back({KeyOf(spec), attached});
        } else if (FNext < FArgs.size()) {
            FParsed.push_back({KeyOf(spec), FArgs[FNext++]});
        } else {
            throw TUsageError{KeyOf(spec) + " needs a value"};
        }
    }

    const std::vector<std::string>& FArgs;
    const std::vector<TOptionSpec>& FSpecs;
    size_t FNext = 0;
    TArgumentList FParsed;
};

}  // namespace

TArgumentList ParseArguments(const std::vector<std::string>& args,
                             const std::vector<TOptionSpec>& specs) {
    return TParser(args, specs).Run();
}

bool HasOption(const TArgumentList& args, const std::string& option) {
    return std::any_of(args.begin(), args.end(),
                       [&](const TArgument& arg) { return arg.Option == option; });
}

std::optional<std::string> OptionValue(const TArgumentList& args, const std::string& option) {
    std::optional<std::string> value;
    for (const TArgument& arg : args) {
        if (arg.Option == option) value = arg.Value;
    }
    return value;
}

std::vector<std::string> Operands(const TArgumentList& args) {
    std::vector<std::string> operands;
    for (const TArgument& arg : args) {
        if (arg.Option.empty()) operands.push_back(arg.Value);
    }
    return operands;
}
