/*
 * Sorts out the command-line forms that need no download run. RunOtherForm looks only at the first
 * argument: help is answered here, a site check is passed to CheckSites once CheckedLanguage has
 * accepted its number, and anything else gives nothing, which tells the caller to go on with the
 * download.
 */
#include "app/CommandLine.h"

#include <iostream>

#include "app/config/OurUtils.h"
#include "app/run/CheckSites.h"
#include "app/run/Startup.h"

namespace {
const char* const kUsage =
    "Usage: getsource N SOURCEDIR\n"
    "       getsource --debug-log PATH N SOURCEDIR\n"
    "       getsource --check-sites [N]\n"
    "       getsource --help\n"
    "       getsource --version\n"
    "\n"
    "getsource N SOURCEDIR downloads the help archive of language N from the first site of\n"
    "StreamSiteList.txt beside the program (with TryAllSites=1 in streamconfig.txt, from the\n"
    "first site that serves it) and expands it into SOURCEDIR. Exit code 10 when the run was\n"
    "cancelled, 0 otherwise. --debug-log PATH appends every line of the debug list, passwords\n"
    "masked, with its time to the file PATH (as DebugLog=PATH in streamconfig.txt does).\n"
    "\n"
    "getsource --check-sites [N] downloads nothing and opens no window: it connects to every\n"
    "site of the list in turn, logs in and asks for the size of language N's archive (N is 1\n"
    "when not given), with the options of streamconfig.txt. It prints one line per site: its\n"
    "name, its type, then OK with the size in bytes and the time taken, or the step that\n"
    "failed with the server's or system's message. Exit code 0 when every site is OK, 1\n"
    "otherwise.\n";

// The language number of --check-sites: 1 without one; nothing when the arguments are wrong.
std::optional<int32_t> CheckedLanguage(const std::vector<std::string>& arguments) {
    // The count includes --check-sites itself, so one argument means that no number was given.
    if (arguments.size() == 1) return 1;
    if (arguments.size() > 2) return std::nullopt;
    // 0 doubles as the mark of unreadable text, so "abc", "0" and "5000000000" (too big for 32
    // bits) are all refused, while "+2" gives 2 and "-3" passes as it stands.
    const int32_t number = StrToIntDef(arguments[1], 0);
    if (number == 0) return std::nullopt;
    return number;
}
}  // namespace

std::optional<int> RunOtherForm(const std::vector<std::string>& arguments) {
    // Must come first, as the tests below read arguments[0].
    if (arguments.empty()) return std::nullopt;
    if (arguments[0] == "--help") {
        std::cout << kUsage;
        return 0;
    }
    if (arguments[0] != "--check-sites") return std::nullopt;
    const std::optional<int32_t> language = CheckedLanguage(arguments);
    // A wrong call ends with 1, the same code as a failed check, and its text goes to standard
    // error, so standard output carries only reports and requested help.
    if (!language) {
        std::cerr << "getsource: --check-sites takes at most one language number, not 0\n"
                  << kUsage;
        return 1;
    }
    return CheckSites(ExecutableDir(), *language, std::cout, std::cerr);
}
