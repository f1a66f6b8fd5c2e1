/*
 * Turns the name of a shared library into a table of typed function pointers, or into one text
 * that says why there is none. SmbLibrary asks LoadSmbLibrary for that result once and keeps it in
 * a static variant, and TSmbFile makes its library calls through the pointer it hands out. A table
 * is handed out complete or not at all, so callers need not test single entries.
 */
#include "protocols/local/SmbLibrary.h"

#include "protocols/LoadedLibrary.h"

namespace {

// The start of every failure text: what is missing, and why it matters to the run.
std::string CannotLoad(const char* name) {
    return std::string("A share that is not mounted cannot be read: the SMB client library ") +
           name + " cannot be loaded (Debian package libsmbclient): ";
}

// Takes every function of library into smb; false with the reason in failure.
bool TakeAll(void* library, TSmbLibrary& smb, std::string& failure) {
    // The chain stops at the first function that cannot be taken, so failure speaks of that one
    // and the entries after it stay null. A new member of TSmbLibrary needs its own line here, or
    // it stays null in a table that counts as loaded.
    return TakeFunction(library, "smbc_new_context", smb.NewContext, failure) &&
           TakeFunction(library, "smbc_init_context", smb.InitContext, failure) &&
           TakeFunction(library, "smbc_free_context", smb.FreeContext, failure) &&
           TakeFunction(library, "smbc_setDebug", smb.SetDebug, failure) &&
           TakeFunction(library, "smbc_setLogCallback", smb.SetLogCallback, failure) &&
           TakeFunction(library, "smbc_setOptionUserData", smb.SetOptionUserData, failure) &&
           TakeFunction(library, "smbc_getOptionUserData", smb.GetOptionUserData, failure) &&
           TakeFunction(library, "smbc_setFunctionAuthDataWithContext",
                        smb.SetFunctionAuthDataWithContext, failure) &&
           TakeFunction(library, "smbc_setOptionUseCCache", smb.SetOptionUseCCache, failure) &&
           TakeFunction(library, "smbc_setOptionNoAutoAnonymousLogin",
                        smb.SetOptionNoAutoAnonymousLogin, failure) &&
           TakeFunction(library, "smbc_setOptionUseKerberos", smb.SetOptionUseKerberos, failure) &&
           TakeFunction(library, "smbc_setOptionFallbackAfterKerberos",
                        smb.SetOptionFallbackAfterKerberos, failure) &&
           TakeFunction(library, "smbc_setOptionOpenShareMode", smb.SetOptionOpenShareMode,
                        failure) &&
           TakeFunction(library, "smbc_setOptionProtocols", smb.SetOptionProtocols, failure) &&
           TakeFunction(library, "smbc_getFunctionOpen", smb.GetFunctionOpen, failure) &&
           TakeFunction(library, "smbc_getFunctionClose", smb.GetFunctionClose, failure) &&
           TakeFunction(library, "smbc_getFunctionFstat", smb.GetFunctionFstat, failure) &&
           TakeFunction(library, "smbc_getFunctionStat", smb.GetFunctionStat, failure) &&
           TakeFunction(library, "smbc_getFunctionLseek", smb.GetFunctionLseek, failure) &&
           TakeFunction(library, "smbc_getFunctionRead", smb.GetFunctionRead, failure);
}

}  // namespace

std::variant<TSmbLibrary, std::string> LoadSmbLibrary(const char* name) {
    std::string failure;
    void* library = LoadLibrary(name, failure);
    TSmbLibrary smb{};
    // The order matters: TakeAll runs only on a library that was loaded, and failure holds the
    // words of whichever step failed.
    if (library == nullptr || !TakeAll(library, smb, failure)) return CannotLoad(name) + failure;
    return smb;
}

const TSmbLibrary* SmbLibrary(std::string& failure) {
    // Initialised once even when threads race here; a failure is kept too, so later calls repeat
    // its text without another attempt.
    static const std::variant<TSmbLibrary, std::string> loaded = LoadSmbLibrary(kSmbLibraryName);
    if (const auto* library = std::get_if<TSmbLibrary>(&loaded)) return library;
    failure = std::get<std::string>(loaded);
    return nullptr;
}
