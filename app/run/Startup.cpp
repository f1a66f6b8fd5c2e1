#include "app/run/Startup.h"

#include <filesystem>

#include "app/config/OurUtils.h"
#include "app/config/ProfileOptions.h"
#include "platform/Dialogs.h"

namespace {

const char* const kSemaphoreName = "PELLAMYS DORUR OVEZEDEV SEMAPHORE";

// "--debug-log PATH" taken from the front of arguments: PATH, or "" when they do not begin so.
std::string TakeDebugLogArgument(std::vector<std::string>& arguments) {
    if (arguments.size() < 2 || arguments[0] != "--debug-log") return "";
    std::string path = arguments[1];
    arguments.erase(arguments.begin(), arguments.begin() + 2);
    return path;
}

// The start-up steps that refuse with an error message: the language, the source folder and
// its Temp folder, the site list with its first site selected, the product record.
void LoadRunSetup(const TStartup& startup, TRunSetup& setup) {
    const auto& arguments = startup.Arguments;
    setup.LanguageNumber = arguments.size() > 0 ? StrToIntDef(arguments[0], 0) : 0;
    if (setup.LanguageNumber == 0) throw Exception("Language number required");
    setup.SourceDir = arguments.size() > 1 ? TrimText(arguments[1]) : "";
    if (setup.SourceDir.empty()) throw Exception("Source directory required");
    setup.TempDir = setup.SourceDir + "/Temp";
    EnsurePrivateDirectoryBelow(setup.SourceDir, "Temp");
    LoadSiteList(setup.SiteListPath, setup.Sites);
    setup.Site = setup.Sites.at(0).second.get();
    setup.Product = std::make_unique<TOurProduct>();
    FillProduct(*setup.Product);
}

// The debug log that the command line or else the profile names; none when neither does.
std::unique_ptr<TDebugLog> OpenDebugLog(const std::string& commandLinePath,
                                        const std::string& exeDir) {
    const std::string path = !commandLinePath.empty()
                                 ? commandLinePath
                                 : GetProfile("Options", "DebugLog", "", ProfilePath(exeDir));
    if (path.empty()) return nullptr;
    return std::make_unique<TDebugLog>(path);
}

}  // namespace

TStartup StartupOf(std::vector<std::string> arguments) {
    TStartup startup;
    startup.DebugLogPath = TakeDebugLogArgument(arguments);
    startup.Arguments = std::move(arguments);
    startup.ExeDir = ExecutableDir();
    return startup;
}

std::string ExecutableDir() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
}

TStartupState LoadStartup(const TStartup& startup, TRunSetup& setup) {
    TStartupState state;
    state.InstanceLock = std::make_unique<TSingleInstanceLock>(kSemaphoreName);
    if (state.InstanceLock->State() == TSingleInstanceLock::lsTakenElsewhere) {
        MessageDlg("Ostrel file download is already running", TMsgDlgType::mtInformation,
                   {TMsgDlgBtn::mbOK});
        throw EStartupRefused();
    }
    setup.ExeDir = startup.ExeDir;
    setup.SiteListPath = setup.ExeDir + "/StreamSiteList.txt";
    try {
        LoadRunSetup(startup, setup);
        // A profile file that is refused (no regular file, too large) ends start-up the same way.
        const std::string advanced =
            GetProfile("Options", "Advanced", "0", ProfilePath(setup.ExeDir));
        state.AdvancedMode = static_cast<uint8_t>(StrToIntDef(advanced, 0));
        state.DebugLog = OpenDebugLog(startup.DebugLogPath, setup.ExeDir);
    } catch (const Exception& error) {
        MessageDlg(error.Message(), TMsgDlgType::mtError, {TMsgDlgBtn::mbAbort});
        throw EStartupRefused();
    }
    return state;
}
