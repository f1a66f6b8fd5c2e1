// getsource-archive: the archive tool for people who publish and check help archives.
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <string>

#include "ArchiveToolCommands.h"

namespace {

struct TCommand {
    int (*Run)(const TArguments&);
    const char* Usage;
    const char* Help;
};

const std::map<std::string, TCommand> kCommands = {
    {"list",
     {ListCommand, "list ARCHIVE",
      "One line per member: expanded size, stored size, method, checksum (hex),\n"
      "locked or -, date, name."}},
    {"test",
     {TestCommand, "test ARCHIVE",
      "Decodes every member and checks its checksum, writing nothing. Fails naming\n"
      "the first bad member."}},
    {"extract",
     {ExtractCommand, "extract [-C DIR] ARCHIVE [NAME...]",
      "Expands the members into DIR (default: the current folder), making folders as\n"
      "needed; with NAMEs only those members (letter case does not matter). Members\n"
      "whose names would leave DIR are passed over."}},
    {"create",
     {CreateCommand, "create [-m NON|RLE|LZH|LH5] ARCHIVE [-m METHOD] FILE|DIR...",
      "Writes a new archive, every member coded with the method (default LH5); a -m\n"
      "among the paths switches the method for the paths after it. A FILE\n"
      "is stored under its own name, the files below a DIR under their paths relative\n"
      "to DIR. Names are stored with backslashes in Windows-1252; a name that cannot\n"
      "be stored is refused. Dates and the read-only attribute come from the files."}},
};

// Prints the tool's overview.
void PrintOverview(FILE* to) {
    std::fprintf(to, "usage: getsource-archive COMMAND [ARGS...]\n\ncommands:\n");
    for (const auto& [name, command] : kCommands) std::fprintf(to, "  %s\n", command.Usage);
    std::fprintf(to, "\n'getsource-archive COMMAND --help' describes a command.\n");
}

bool IsHelp(const char* arg) {
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || IsHelp(argv[1])) {
        PrintOverview(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    auto found = kCommands.find(argv[1]);
    if (found == kCommands.end()) {
        std::fprintf(stderr, "getsource-archive: unknown command %s\n", argv[1]);
        return 2;
    }
    const TCommand& command = found->second;
    TArguments args(argv + 2, argv + argc);
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::printf("usage: getsource-archive %s\n\n%s\n", command.Usage, command.Help);
            return 0;
        }
    }
    try {
        return command.Run(args);
    } catch (const TUsageError& error) {
        std::fprintf(stderr, "getsource-archive: %s (usage: getsource-archive %s)\n",
                     error.Message.c_str(), command.Usage);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "getsource-archive: %s\n", error.what());
        return 1;
    }
}
