#pragma once
// The commands of the archive tool, each given the arguments after its name.
#include <string>
#include <vector>

using TArguments = std::vector<std::string>;

// A wrong command line: the tool shows the message and the command's usage.
struct TUsageError {
    std::string Message;
};

int ListCommand(const TArguments& args);
int TestCommand(const TArguments& args);
int ExtractCommand(const TArguments& args);
int CreateCommand(const TArguments& args);
