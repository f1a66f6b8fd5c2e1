#pragma once
// The command line of one command: options and operands in the order given.
#include <optional>
#include <string>
#include <vector>

// A wrong command line: the tool shows the message and the command's usage.
struct TUsageError {
    std::string Message;
};

// An option a command takes: its short form ("-k"; may be empty), its long form ("--keep";
// may be empty) and whether a value follows it.
struct TOptionDefinition {
    std::string Short;
    std::string Long;
    bool TakesValue = false;
};

// One item of a command line: an option (named by its short form, or its long form when it has
// none) with its value, or an operand, whose Option is empty.
struct TArgument {
    std::string Option;
    std::string Value;
};
using TArgumentList = std::vector<TArgument>;

// Splits args into options and operands, keeping their order. Options may stand anywhere before
// "--"; every word after it is an operand, as is a lone "-". Short options without a value may
// be run together ("-kv"); a value follows its option in the same word ("-CDIR", "--dir=DIR")
// or in the next. Raises TUsageError for an unknown option or a missing value.
TArgumentList ParseArguments(const std::vector<std::string>& args,
                             const std::vector<TOptionDefinition>& definitions);

// Whether option was given.
bool HasOption(const TArgumentList& args, const std::string& option);
// The value of the last option of that name, or none.
std::optional<std::string> OptionValue(const TArgumentList& args, const std::string& option);
// The operands, in order.
std::vector<std::string> Operands(const TArgumentList& args);
