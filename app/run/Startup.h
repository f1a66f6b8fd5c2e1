#pragma once
// The start-up work that both hosts of the download run do before it, the window and the
// console alike: the one-copy lock, the command line's language and source folder, the site
// list, the product record, advanced mode and the debug log.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/run/DebugLog.h"
#include "app/run/RunSetup.h"
#include "platform/Exception.h"
#include "platform/SingleInstanceLock.h"

// Raised by the start-up after it has shown why it refuses to start; the program then ends
// with exit code 0.
class EStartupRefused : public Exception {
  public:
    EStartupRefused() : Exception("Start-up refused") {}
};

// What the program is started with.
struct TStartup {
    std::vector<std::string> Arguments;  // the command-line arguments after the program name
    std::string ExeDir;                  // the folder of the site list and the profile file
    std::string DebugLogPath;            // --debug-log PATH: the debug log's file, else none
};

// The startup of a download: arguments are those after the program's name and the toolkit's
// options, with "--debug-log PATH" taken from their front; the folder is the executable's.
TStartup StartupOf(std::vector<std::string> arguments);

// The folder of the running executable.
std::string ExecutableDir();

// What the start-up holds for the life of the run.
struct TStartupState {
    std::unique_ptr<TSingleInstanceLock> InstanceLock;
    uint8_t AdvancedMode = 0;
    std::unique_ptr<TDebugLog> DebugLog;  // the debug log the command line or profile names
};

// Takes the one-copy lock and fills setup from startup, the site list (its first site
// selected) and the product record, then reads advanced mode and opens the debug log. A
// refusal shows its message and raises EStartupRefused.
TStartupState LoadStartup(const TStartup& startup, TRunSetup& setup);
