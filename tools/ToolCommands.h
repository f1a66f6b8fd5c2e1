#pragma once
// The commands of the archive tool, each given its parsed command line.
#include "tools/ToolArguments.h"

int ListCommand(const TArgumentList& args);
int TestCommand(const TArgumentList& args);
int ExtractCommand(const TArgumentList& args);
int CreateCommand(const TArgumentList& args);
