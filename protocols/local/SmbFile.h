#pragma once
// One file of a Windows share read over SMB2 or later with libsmbclient, on a context of its
// own. Every call blocks until the server answers (or the library's timeout passes). The
// library shares state between its contexts without guarding it for threads, so all its calls
// in the process are made one at a time, under one lock; the SMB copy source makes them on a
// worker thread, never on the window's.
//
// Credentials reach the library only through its authentication callback: never in a URL, a
// file or a log. The library's own log goes to a callback that drops it, so nothing of it
// reaches standard output or error; its credential cache is not used.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

struct _SMBCCTX;
struct _SMBCFILE;
struct TSmbLibrary;

// Who logs on to the share. An empty User leaves the library's defaults: a Kerberos ticket
// when there is one, else a guest logon.
struct TSmbCredentials {
    std::string User;  // "user", "DOMAIN\user" or "user@REALM", passed on as written
    std::string Password;
};

// Why a share file could not be opened: the errno and the text shown to the user.
struct TSmbFailure {
    int Error;
    std::string Reason;
};

// The texts shown for what goes wrong on the way to a share file.
inline const std::string kSmbLogonFailure = "Logon failure: unknown user name or bad password";
inline const std::string kSmbShareNotFound = "The share was not found on the server";
inline const std::string kSmbFileNotFound = "No such file or folder on the share";
inline const std::string kSmbAccessDenied = "Access denied";
inline const std::string kSmbUnknownServer = "The server's name is unknown";
inline const std::string kSmbUnreachable = "The server cannot be reached";

class TSmbFile {
  public:
    explicit TSmbFile(TSmbCredentials credentials);
    ~TSmbFile();  // closes the file and frees the context
    TSmbFile(const TSmbFile&) = delete;
    TSmbFile& operator=(const TSmbFile&) = delete;

    // Opens the file at url (smb://server/share/path, percent-encoded) for reading, letting
    // others read but not write, and takes its size; the first open in the process loads the
    // library. On failure, says why in words a user understands: a library that cannot be
    // loaded (ELIBACC), a logon failure, a share or file not found, access denied, a server that
    // cannot be reached; anything else with the system's text.
    std::optional<TSmbFailure> Open(const std::string& url);
    // The size of the open file in bytes.
    int64_t Size() const { return FSize; }
    // The open file's last modification, in nanoseconds since the epoch.
    int64_t ModifiedAt() const { return FModifiedAt; }
    // Moves the next Read to offset bytes from the start: 0, or the errno of the failure.
    int Seek(int64_t offset);
    // Reads up to count bytes: the count read, 0 at the end, or -1 with errno set.
    ssize_t Read(void* buffer, size_t count);

  private:
    bool MakeContext(const TSmbLibrary& smb);
    std::string ReasonFor(const std::string& url, int error);
    int StatError(const std::string& url);

    TSmbCredentials FCredentials;
    const TSmbLibrary* FLibrary = nullptr;  // set with FContext
    _SMBCCTX* FContext = nullptr;
    _SMBCFILE* FFile = nullptr;
    int64_t FSize = 0;
    int64_t FModifiedAt = 0;
};
