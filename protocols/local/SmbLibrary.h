#pragma once
// libsmbclient, loaded when the first share file is opened. Linked in, the library and the
// hundred or so libraries it needs would be loaded and bound by every run of the program, which
// made up more than half of its start: only a LOCAL site whose share is not mounted uses it.
#include <libsmbclient.h>

#include <string>
#include <variant>

// The library's file name; the Debian package depends on the package that ships it.
inline constexpr const char* kSmbLibraryName = "libsmbclient.so.0";

// The library's functions the share reader calls.
struct TSmbLibrary {
    decltype(&smbc_new_context) NewContext;
    decltype(&smbc_init_context) InitContext;
    decltype(&smbc_free_context) FreeContext;
    decltype(&smbc_setDebug) SetDebug;
    decltype(&smbc_setLogCallback) SetLogCallback;
    decltype(&smbc_setOptionUserData) SetOptionUserData;
    decltype(&smbc_getOptionUserData) GetOptionUserData;
    decltype(&smbc_setFunctionAuthDataWithContext) SetFunctionAuthDataWithContext;
    decltype(&smbc_setOptionUseCCache) SetOptionUseCCache;
    decltype(&smbc_setOptionNoAutoAnonymousLogin) SetOptionNoAutoAnonymousLogin;
    decltype(&smbc_setOptionUseKerberos) SetOptionUseKerberos;
    decltype(&smbc_setOptionFallbackAfterKerberos) SetOptionFallbackAfterKerberos;
    decltype(&smbc_setOptionOpenShareMode) SetOptionOpenShareMode;
    decltype(&smbc_setOptionProtocols) SetOptionProtocols;
    decltype(&smbc_getFunctionOpen) GetFunctionOpen;
    decltype(&smbc_getFunctionClose) GetFunctionClose;
    decltype(&smbc_getFunctionFstat) GetFunctionFstat;
    decltype(&smbc_getFunctionStat) GetFunctionStat;
    decltype(&smbc_getFunctionLseek) GetFunctionLseek;
    decltype(&smbc_getFunctionRead) GetFunctionRead;
};

// Loads the library file name and takes its functions; the text shown to the user when that
// fails (it names the file and what the loader said). The library stays loaded for the life
// of the process.
std::variant<TSmbLibrary, std::string> LoadSmbLibrary(const char* name);

// libsmbclient.so.0, loaded by the first call (and tried only once): nullptr with the reason in
// failure when it cannot be loaded.
const TSmbLibrary* SmbLibrary(std::string& failure);
