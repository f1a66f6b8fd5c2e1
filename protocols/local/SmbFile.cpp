#include "protocols/local/SmbFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "protocols/local/SmbLibrary.h"

namespace {

// The library keeps state that all its contexts share and that it does not guard for threads
// (its configuration, the stack of its temporary memory): its calls in the whole process are
// made one at a time. The lock is never destroyed: a worker left inside the library may still
// hold it while the program exits.
std::mutex& LibraryLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// Drops the library's log, which must reach neither standard output nor standard error.
void DropLog(void*, int, const char*) {}

// Copies text into the library's buffer of size bytes, cut to fit.
void Fill(char* buffer, int size, const std::string& text) {
    if (size <= 0) return;
    const size_t count = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
}

// The library's authentication callback: the site's user and password when a user is given;
// otherwise the library's own defaults stay in the buffers.
// It runs inside a call of the library's, which was loaded before the context was made.
void GiveCredentials(SMBCCTX* context, const char*, const char*, char*, int, char* user,
                     int userSize, char* password, int passwordSize) {
    std::string unused;
    const auto* credentials =
        static_cast<const TSmbCredentials*>(SmbLibrary(unused)->GetOptionUserData(context));
    if (credentials->User.empty()) return;
    Fill(user, userSize, credentials->User);
    Fill(password, passwordSize, credentials->Password);
}

// The first parts of url up to (not including) its slash number slashes, counted after
// "smb://": 1 gives "smb://server", 2 "smb://server/share".
std::string UrlPrefix(const std::string& url, int slashes) {
    size_t end = url.find("://");
    end = end == std::string::npos ? 0 : end + 3;
    for (int i = 0; i < slashes && end != std::string::npos; ++i) end = url.find('/', end + 1);
    return url.substr(0, end);
}

// Whether error says that no connection to the server could be made or kept.
bool IsUnreachable(int error) {
    switch (error) {
        case ECONNREFUSED:
        case ECONNRESET:
        case EHOSTUNREACH:
        case EHOSTDOWN:
        case ENETUNREACH:
        case ENETDOWN:
        case ETIMEDOUT:
            return true;
        default:
            return false;
    }
}

}  // namespace

TSmbFile::TSmbFile(TSmbCredentials credentials) : FCredentials(std::move(credentials)) {}

TSmbFile::~TSmbFile() {
    if (FContext == nullptr) return;
    std::lock_guard<std::mutex> lock(LibraryLock());
    if (FFile != nullptr) FLibrary->GetFunctionClose(FContext)(FContext, FFile);
    FLibrary->FreeContext(FContext, 1);
}

// Makes the context: SMB2 or later, the credentials through the callback, no credential cache,
// the log dropped. An explicit user never falls back to a guest logon; without one the library
// tries a Kerberos ticket, then a guest logon. False with errno set when the library refuses.
bool TSmbFile::MakeContext(const TSmbLibrary& smb) {
    SMBCCTX* context = smb.NewContext();
    if (context == nullptr) return false;
    smb.SetDebug(context, 0);
    smb.SetLogCallback(context, nullptr, DropLog);
    smb.SetOptionUserData(context, &FCredentials);
    smb.SetFunctionAuthDataWithContext(context, GiveCredentials);
    smb.SetOptionUseCCache(context, false);
    const bool asUser = !FCredentials.User.empty();
    smb.SetOptionNoAutoAnonymousLogin(context, asUser);
    smb.SetOptionUseKerberos(context, !asUser);
    smb.SetOptionFallbackAfterKerberos(context, !asUser);
    smb.SetOptionOpenShareMode(context, SMBC_SHAREMODE_DENY_WRITE);
    if (smb.InitContext(context) == nullptr) {
        const int error = errno;
        smb.FreeContext(context, 1);
        errno = error;
        return false;
    }
    smb.SetOptionProtocols(context, "SMB2_02", nullptr);
    FLibrary = &smb;
    FContext = context;
    return true;
}

std::optional<TSmbFailure> TSmbFile::Open(const std::string& url) {
    std::lock_guard<std::mutex> lock(LibraryLock());
    if (FContext == nullptr) {
        std::string failure;
        const TSmbLibrary* smb = SmbLibrary(failure);
        if (smb == nullptr) return TSmbFailure{ELIBACC, failure};
        if (!MakeContext(*smb)) return TSmbFailure{errno, std::strerror(errno)};
    }
    FFile = FLibrary->GetFunctionOpen(FContext)(FContext, url.c_str(), O_RDONLY, 0);
    if (FFile == nullptr) {
        const int error = errno;
        return TSmbFailure{error, ReasonFor(url, error)};
    }
    struct stat info {};
    if (FLibrary->GetFunctionFstat(FContext)(FContext, FFile, &info) != 0) {
        const int error = errno;
        return TSmbFailure{error, std::strerror(error)};
    }
    FSize = info.st_size;
    FModifiedAt = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return std::nullopt;
}

int TSmbFile::Seek(int64_t offset) {
    std::lock_guard<std::mutex> lock(LibraryLock());
    return FLibrary->GetFunctionLseek(FContext)(FContext, FFile, offset, SEEK_SET) < 0 ? errno : 0;
}

ssize_t TSmbFile::Read(void* buffer, size_t count) {
    std::lock_guard<std::mutex> lock(LibraryLock());
    return FLibrary->GetFunctionRead(FContext)(FContext, FFile, buffer, count);
}

// The reason shown for an open of url that failed with error. The library answers a missing
// share like a missing file, and a refused logon like a refused file: a second look tells
// them apart. The share's own folder is found once the logon and the share are good, and the
// server's IPC$ share takes every user who can log on (a wrong password thus costs a second
// logon attempt).
std::string TSmbFile::ReasonFor(const std::string& url, int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return StatError(UrlPrefix(url, 2)) == ENOENT ? kSmbShareNotFound : kSmbFileNotFound;
        case EACCES:
        case EPERM:
            return StatError(UrlPrefix(url, 1) + "/IPC$") == EACCES ? kSmbLogonFailure
                                                                    : kSmbAccessDenied;
        case EINVAL:
            return kSmbUnknownServer;
        default:
            if (IsUnreachable(error)) return kSmbUnreachable + " (" + std::strerror(error) + ")";
            return std::strerror(error);
    }
}

// 0 when url can be looked at, else the errno of the failure.
int TSmbFile::StatError(const std::string& url) {
    struct stat info {};
    return FLibrary->GetFunctionStat(FContext)(FContext, url.c_str(), &info) == 0 ? 0 : errno;
}
