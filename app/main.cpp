// The program entry: getsource N SOURCEDIR, getsource --version, or one of the forms of
// CommandLine.h. With a display the window module runs the download; without one, or when the
// module cannot be loaded, the console does, and Qt is never loaded.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#include "app/CommandLine.h"
#include "app/ConsoleHost.h"
#include "app/Headless.h"
#include "app/ToolkitOptions.h"
#include "app/WindowModule.h"
#include "app/run/CancelSignals.h"

namespace {

// Opens /dev/null as standard input, output and error where the program was started without
// them: the next file it opened would take the number, and texts meant for standard error would
// go into it (the lock file, or the archive being downloaded).
void OpenMissingStandardFiles() {
    int opened;
    do opened = open("/dev/null", O_RDWR);
    while (opened >= 0 && opened <= STDERR_FILENO);
    if (opened >= 0) close(opened);
}

}  // namespace

int main(int argc, char** argv) {
    OpenMissingStandardFiles();
    // `getsource --version` alone; a product never passes it, as it is no language number.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("getsource %s\n", GETSOURCE_VERSION);
        return 0;
    }
    if (std::optional<int> exitCode = RunOtherForm({argv + 1, argv + argc})) return *exitCode;
    // From here on a cancel signal waits for the run, in either host: also one that comes while
    // the display is asked or the window is loaded.
    HoldCancelSignals();
    // A reader of the texts on standard error that goes away (the product that started the run)
    // must not end the run halfway, its part file and half-expanded data left: the writes fail.
    std::signal(SIGPIPE, SIG_IGN);
    const TToolkitCommandLine commandLine = TakeToolkitOptions({argv + 1, argv + argc});
    if (!ChooseHeadless(commandLine))
        if (std::optional<int> exitCode = RunWindow(argc, argv)) return *exitCode;
    return RunHeadless(StartupOf(commandLine.Arguments));
}
