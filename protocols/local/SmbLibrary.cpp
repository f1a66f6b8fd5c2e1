#include "protocols/local/SmbLibrary.h"

#include <dlfcn.h>

namespace {

// The start of every failure text: what is missing, and why it matters to the run.
std::string CannotLoad(const char* name) {
    return std::string("A share that is not mounted cannot be read: the SMB client library ") +
           name + " cannot be loaded (Debian package libsmbclient): ";
}

// Takes the function called symbol from handle into function; false when it is missing.
template <typename Function>
bool Take(void* handle, const char* symbol, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, symbol));
    return function != nullptr;
}

}  // namespace

std::variant<TSmbLibrary, std::string> LoadSmbLibrary(const char* name) {
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return CannotLoad(name) + dlerror();
    TSmbLibrary library{};
    const bool complete =
        Take(handle, "smbc_new_context", library.NewContext) &&
        Take(handle, "smbc_init_context", library.InitContext) &&
        Take(handle, "smbc_free_context", library.FreeContext) &&
        Take(handle, "smbc_setDebug", library.SetDebug) &&
        Take(handle, "smbc_setLogCallback", library.SetLogCallback) &&
        Take(handle, "smbc_setOptionUserData", library.SetOptionUserData) &&
        Take(handle, "smbc_getOptionUserData", library.GetOptionUserData) &&
        Take(handle, "smbc_setFunctionAuthDataWithContext",
             library.SetFunctionAuthDataWithContext) &&
        Take(handle, "smbc_setOptionUseCCache", library.SetOptionUseCCache) &&
        Take(handle, "smbc_setOptionNoAutoAnonymousLogin", library.SetOptionNoAutoAnonymousLogin) &&
        Take(handle, "smbc_setOptionUseKerberos", library.SetOptionUseKerberos) &&
        Take(handle, "smbc_setOptionFallbackAfterKerberos",
             library.SetOptionFallbackAfterKerberos) &&
        Take(handle, "smbc_setOptionOpenShareMode", library.SetOptionOpenShareMode) &&
        Take(handle, "smbc_setOptionProtocols", library.SetOptionProtocols) &&
        Take(handle, "smbc_getFunctionOpen", library.GetFunctionOpen) &&
        Take(handle, "smbc_getFunctionClose", library.GetFunctionClose) &&
        Take(handle, "smbc_getFunctionFstat", library.GetFunctionFstat) &&
        Take(handle, "smbc_getFunctionStat", library.GetFunctionStat) &&
        Take(handle, "smbc_getFunctionLseek", library.GetFunctionLseek) &&
        Take(handle, "smbc_getFunctionRead", library.GetFunctionRead);
    if (complete) return library;
    std::string failure = CannotLoad(name) + dlerror();
    dlclose(handle);
    return failure;
}

const TSmbLibrary* SmbLibrary(std::string& failure) {
    static const std::variant<TSmbLibrary, std::string> loaded = LoadSmbLibrary(kSmbLibraryName);
    if (const auto* library = std::get_if<TSmbLibrary>(&loaded)) return library;
    failure = std::get<std::string>(loaded);
    return nullptr;
}
