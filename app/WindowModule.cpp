#include "app/WindowModule.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/run/Startup.h"
#include "app/window/WindowMain.h"
#include "platform/FileDescriptor.h"
#include "protocols/LoadedLibrary.h"

namespace {

// Why a file or folder that others could have changed is not to be trusted; "" when it can be.
std::string Distrust(int fd, bool folder) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return std::strerror(errno);
    if (folder && !S_ISDIR(info.st_mode)) return "not a folder";
    if (!folder && !S_ISREG(info.st_mode)) return "not a regular file";
    if (info.st_uid != 0 && info.st_uid != geteuid()) return "it belongs to another user";
    if (info.st_mode & (S_IWGRP | S_IWOTH)) return "others may write it";
    return "";
}

// The module in folder, opened for the loader; on failure none, with the reason in failure.
TFd OpenModule(const std::string& folder, std::string& failure) {
    const TFd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folderFd.IsOpen()) {
        failure = std::strerror(errno);
        return TFd();
    }
    if (std::string reason = Distrust(folderFd.Get(), true); !reason.empty()) {
        failure = "its folder: " + reason;
        return TFd();
    }
    TFd module(openat(folderFd.Get(), GETSOURCE_WINDOW_MODULE, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!module.IsOpen())
        failure = std::strerror(errno);
    else if (failure = Distrust(module.Get(), false); !failure.empty())
        module = TFd();
    return module;
}

// Whether the module loaded as library belongs to this version of the program; if not, why in
// failure.
bool OfThisVersion(void* library, std::string& failure) {
    void* version = nullptr;
    std::string missing;
    if (TakeSymbol(library, "GetSourceWindowVersion", version, missing) &&
        std::strcmp(static_cast<const char*>(version), GETSOURCE_VERSION) == 0)
        return true;
    failure = "it belongs to another version of the program";
    return false;
}

// The window's entry in the module, or nullptr with the reason in failure.
decltype(&GetSourceWindowMain) LoadEntry(const std::string& folder, std::string& failure) {
    const TFd module = OpenModule(folder, failure);
    if (!module.IsOpen()) return nullptr;
    const std::string loaded = "/proc/self/fd/" + std::to_string(module.Get());
    // Bound as the window calls: most of what the module takes from Qt a start never calls.
    void* library = LoadLibrary(loaded.c_str(), failure, RTLD_LAZY);
    decltype(&GetSourceWindowMain) entry = nullptr;
    if (library && OfThisVersion(library, failure) &&
        TakeFunction(library, "GetSourceWindowMain", entry, failure))
        return entry;
    // The loader names the descriptor's path, which says nothing to the user.
    if (failure.starts_with(loaded + ": ")) failure.erase(0, loaded.size() + 2);
    return nullptr;
}

}  // namespace

std::optional<int> RunWindow(int argc, char** argv) {
    const std::string folder = ExecutableDir();
    std::string failure;
    const auto entry = LoadEntry(folder, failure);
    if (!entry) {
        std::fprintf(stderr, "Cannot load the window module %s: %s: running without a window.\n",
                     (folder + "/" + GETSOURCE_WINDOW_MODULE).c_str(), failure.c_str());
        return std::nullopt;
    }
    return entry(argc, argv);
}
