// getsource-archive: the archive tool for people who publish and check help archives.
#include <cstdio>
#include <exception>
#include <map>
#include <string>

#include "tools/ToolCommands.h"
#include "tools/ToolHelp.h"
#include "tools/ToolText.h"

namespace {

// Used for each std::exception that is not a usage error; a command can also return a status of
// its own.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// One row of the command table: RunCommand parses the words after the command name by Options,
// then either prints Help or calls Run. Usage is appended to the message of a usage error.
struct TCommand {
    int (*Run)(const TArgumentList&);
    const char* Usage;
    const char* Help;
    std::vector<TOptionDefinition> Options;
};

// The last value says whether the option takes an argument, as -j N does. The help option is not
// listed in the table, because RunCommand adds it to each command.
const TOptionDefinition kHelpOption{"-h", "--help", false};
const TOptionDefinition kVerboseOption{"-v", "--verbose", false};

const std::map<std::string, TCommand> kCommands = {
    {"list", {ListCommand, "list ARCHIVE", kListHelp, {}}},
    {"test", {TestCommand, "test [-v] ARCHIVE [NAME...]", kTestHelp, {kVerboseOption}}},
    {"extract",
     {ExtractCommand,
      "extract [-v] [-k] [-j N] [-C DIR | --stdout] ARCHIVE [NAME...]",
      kExtractHelp,
      {kVerboseOption,
       {"-k", "--keep", false},
       {"-j", "--jobs", true},
       {"-C", "--directory", true},
       {"", "--stdout", false}}}},
    {"create",
     {CreateCommand,
      "create [-v] [--best] [-m METHOD] ARCHIVE [-m METHOD] FILE|DIR...",
      kCreateHelp,
      {kVerboseOption, {"-m", "--method", true}, {"", "--best", false}}}},
};

bool IsHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

// Parses the command's arguments, shows its help when asked, and runs it.
int RunCommand(const TCommand& command, const std::vector<std::string>& words) {
    // A copy, since the table is const and shared.
    std::vector<TOptionDefinition> definitions = command.Options;
    definitions.push_back(kHelpOption);
    TArgumentList args = ParseArguments(words, definitions);
    // Returns before the command runs, so asking for help touches no archive.
    if (HasOption(args, "-h")) {
        std::fputs(command.Help, stdout);
        return 0;
    }
    return command.Run(args);
}

}  // namespace

int main(int argc, char** argv) {
    // The count is tested first, so argv[1] is read only when it exists. Help that was asked for
    // goes to standard output with status 0; a missing command gets the same text on standard
    // error with status 2.
    if (argc < 2 || IsHelp(argv[1])) {
        std::fputs(kOverviewHelp, argc < 2 ? stderr : stdout);
        return argc < 2 ? kExitUsage : 0;
    }
    if (std::string(argv[1]) == "--version") {
        std::printf("getsource-archive %s\n", GETSOURCE_VERSION);
        return 0;
    }
    auto found = kCommands.find(argv[1]);
    if (found == kCommands.end()) {
        std::fprintf(stderr,
                     "getsource-archive: unknown command %s (see getsource-archive --help)\n",
                     EscapeControls(argv[1]).c_str());
        return kExitUsage;
    }
    // Taken outside the try block so that the usage handler can still name the command's usage.
    const TCommand& command = found->second;
    try {
        // For "list a.lzh" argc is 3 and the vector holds just "a.lzh"; with no words after the
        // command it is empty.
        return RunCommand(command, std::vector<std::string>(argv + 2, argv + argc));
    } catch (const TUsageError& error) {
        std::fprintf(stderr, "getsource-archive: %s (usage: getsource-archive %s)\n",
                     EscapeControls(error.Message).c_str(), command.Usage);
        return kExitUsage;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "getsource-archive: %s\n", EscapeControls(error.what()).c_str());
        return kExitFailure;
    }
}
