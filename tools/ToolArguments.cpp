/*
 * Turns the words of a command line into one flat list in which options and operands keep their
 * order. TParser reads each word, looks options up in the command's definitions and stores them
 * under one key, whichever form was typed. HasOption, OptionValue and Operands then search that
 * list.
 */
#include "tools/ToolArguments.h"

#include <algorithm>

namespace {

// The name an option is known by in a parsed list.
std::string KeyOf(const TOptionDefinition& definition) {
    // Look-ups must use this same key: an option with both forms is found as "-k", not as
    // "--keep".
    return definition.Short.empty() ? definition.Long : definition.Short;
}

// The definition whose short or long form is name; raises TUsageError when there is none.
const TOptionDefinition& FindDefinition(const std::vector<TOptionDefinition>& definitions,
                                        const std::string& name) {
    auto found = std::find_if(definitions.begin(), definitions.end(),
                              [&](const TOptionDefinition& definition) {
                                  return definition.Short == name || definition.Long == name;
                              });
    if (found == definitions.end()) throw TUsageError{"unknown option " + name};
    return *found;
}

// The option list taking its words one by one.
class TParser {
  public:
    TParser(const std::vector<std::string>& args, const std::vector<TOptionDefinition>& definitions)
        : FArgs(args), FDefinitions(definitions) {}

    TArgumentList Run() {
        bool optionsEnded = false;
        while (FNext < FArgs.size()) {
            const std::string& word = FArgs[FNext++];
            // An empty word and a lone "-" are shorter than two characters and so count as
            // operands.
            if (optionsEnded || word.size() < 2 || word[0] != '-') {
                // The empty Option is what marks an operand for Operands.
                FParsed.push_back({"", word});
            } else if (word == "--") {
                // Tested before the long options, since "--" would otherwise be looked up as one
                // and refused.
                optionsEnded = true;
            } else if (word[1] == '-') {
                TakeLong(word);
            } else {
                TakeShort(word);
            }
        }
        // The list is moved out, so a parser serves one Run only.
        return std::move(FParsed);
    }

  private:
    // "--name" or "--name=value".
    void TakeLong(const std::string& word) {
        size_t equals = word.find('=');
        const TOptionDefinition& definition = FindDefinition(FDefinitions, word.substr(0, equals));
        if (equals == std::string::npos) return Take(definition, "");
        if (!definition.TakesValue) throw TUsageError{definition.Long + " takes no value"};
        // "--dir=" stores an empty value here, while "--dir" without "=" goes through Take and
        // uses the next word.
        FParsed.push_back({KeyOf(definition), word.substr(equals + 1)});
    }

    // "-x", "-xy" (options without values run together) or "-xVALUE".
    void TakeShort(const std::string& word) {
        for (size_t i = 1; i < word.size(); ++i) {
            const TOptionDefinition& definition =
                FindDefinition(FDefinitions, std::string("-") + word[i]);
            // An option with a value ends the run of letters: if only C takes one, "-kCout" gives
            // -k and then -C with "out". When C is the last letter, the rest is empty and Take
            // turns to the next word.
            if (definition.TakesValue) return Take(definition, word.substr(i + 1));
            FParsed.push_back({KeyOf(definition), ""});
        }
    }

    // An option with its value: the one given in the same word, else the next word.
    void Take(const TOptionDefinition& definition, const std::string& attached) {
        if (!definition.TakesValue) {
            FParsed.push_back({KeyOf(definition), ""});
        } else if (!attached.empty()) {
            FParsed.push_back({KeyOf(definition), attached});
        } else if (FNext < FArgs.size()) {
            // The next word is taken whatever it looks like, so in "-C --" the "--" is the value
            // and does not end the options.
            FParsed.push_back({KeyOf(definition), FArgs[FNext++]});
        } else {
            throw TUsageError{KeyOf(definition) + " needs a value"};
        }
    }

    const std::vector<std::string>& FArgs;
    const std::vector<TOptionDefinition>& FDefinitions;
    size_t FNext = 0;
    TArgumentList FParsed;
};

}  // namespace

TArgumentList ParseArguments(const std::vector<std::string>& args,
                             const std::vector<TOptionDefinition>& definitions) {
    return TParser(args, definitions).Run();
}

bool HasOption(const TArgumentList& args, const std::string& option) {
    return std::any_of(args.begin(), args.end(),
                       [&](const TArgument& arg) { return arg.Option == option; });
}

std::optional<std::string> OptionValue(const TArgumentList& args, const std::string& option) {
    std::optional<std::string> value;
    for (const TArgument& arg : args) {
        // No early exit: a later occurrence replaces an earlier one.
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
