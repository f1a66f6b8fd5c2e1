/*
 * Finds a per-user folder for run-time files and publishes it in the environment. A value set by
 * the session wins; otherwise a folder is made under the temporary folder and checked through one
 * open descriptor, so that the checks and the mode change act on the same folder. An empty string
 * tells the callers that none can be had, and the environment then stays as it was.
 */
#include "platform/RuntimeFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/Environment.h"
#include "platform/FileDescriptor.h"

namespace {

constexpr mode_t kPrivateMode = S_IRWXU;

// Whether the folder at path, made when missing, is a folder (not a link) of the user's own
// that nobody else may enter.
bool MakePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), kPrivateMode) != 0 && errno != EEXIST) return false;
    TFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!folder.IsOpen() || ::fstat(folder.Get(), &info) != 0 || info.st_uid != ::getuid())
        return false;
    // The mask takes in the set-id and sticky bits, so 0755 and 01700 both go on to fchmod.
    if ((info.st_mode & 07777) == kPrivateMode) return true;
    return ::fchmod(folder.Get(), kPrivateMode) == 0;
}

}  // namespace

std::string PrivateRuntimeFolder() {
    const std::string session = Environment("XDG_RUNTIME_DIR");
    if (!session.empty()) return session;
    std::string temporary = Environment("TMPDIR");
    if (temporary.empty()) temporary = "/tmp";
    const std::string folder = temporary + "/getsource-" + std::to_string(::getuid());
    return MakePrivateFolder(folder) ? folder : "";
}

void ProvideRuntimeFolder() {
    if (!Environment("XDG_RUNTIME_DIR").empty()) return;
    const std::string folder = PrivateRuntimeFolder();
    if (!folder.empty()) ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}
