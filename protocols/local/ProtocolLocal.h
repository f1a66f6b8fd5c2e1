#pragma once
// LOCAL sites: the archive is copied from a network share. The share path is built with
// backslashes as the site list describes it (messages show it that way) and reached, when the
// server's folder exists below ShareRoot, through that mount: "\\Host\rest" is read at
// ShareRoot/Host/rest. Otherwise the share is read over SMB (smb://Host/rest) with the site's
// User and Password, or the library's default logon when User is empty.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/CopyFileWithProgress.h"
#include "platform/ReadAheadSource.h"
#include "protocols/ProtocolBase.h"
#include "protocols/local/SmbFile.h"
#include "site/ProtocolOptions.h"

class TDMP_Local : public TDM_Protocol {
  public:
    // shareRoot is the folder under which share hosts are mounted (the profile's ShareRoot).
    TDMP_Local(IProtocolHost& host, std::string shareRoot);

    // Remembers the site's Host, and its User and Password for shares read over SMB; opens
    // nothing.
    void Connect(const TOurSite& site) override;
    void Disconnect() override;
    // Stops a running copy at its next progress point.
    void Abort() override;
    // Size of the share file, -1 on any failure.
    int64_t GetFileSize(const std::string& fileName) override;
    // Why the share file cannot be opened, in the words of the copy dialog; "" when it can.
    std::string OpenFailure(const std::string& fileName);
    // Copies the share file over localPath, asking the user after a failure.
    void DownloadFile(const std::string& fileName, const std::string& localPath) override;
    // Appends the share file's bytes at the stream's position, then rewinds the stream.
    void DownloadStream(const std::string& fileName, TStream& stream) override;
    // Size and modification time tell the share file's version; the copy goes on after the
    // bytes held. A failure that is no break (the share file cannot be opened, the local file
    // cannot be written), or a break when no more attempts follow, gets the copy's dialog.
    void DownloadResumable(const std::string& fileName, TStream& target,
                           TResumePoint& point) override;

    // The share path of fileName: two backslashes, ShareHost, the product directory, fileName.
    std::string RemotePath(const std::string& fileName);
    // The local path at which a share path is reached.
    std::string LocalPathOf(const std::string& sharePath) const;
    // Whether a share path is reached through a mount: its server's folder exists below the
    // share root.
    bool IsMounted(const std::string& sharePath) const;
    // The SMB URL of a share path: smb://, then the path after its two backslashes with every
    // backslash turned into "/" and every byte but letters, digits, "-._~" and "/"
    // percent-encoded; a server that is an IPv6 address (bare or in brackets) as its
    // ipv6-literal.net name.
    static std::string SmbUrlOf(const std::string& sharePath);
    // Copies the share file source to the local path dest; after a failure either raises or,
    // when askUser, lets the user abort (raises), retry or ignore (returns). A copy stopped by
    // the user's cancel (or by Abort) raises ECancelled; a share file that is no regular file is
    // refused rather than waited on.
    void CopyWithRetry(const std::string& source, const std::string& dest, bool failIfExists,
                       bool askUser);

    std::string ShareHost;
    int32_t CancelCopy = 0;

  private:
    // The share file at sharePath opened for reading, through the mount or over SMB, on a
    // worker: a share that stops answering holds even the look for the mount. Its Name is the
    // local path or the SMB URL. Raises EPathError with the reason (ECANCELED when the user's
    // cancel or a non-zero *cancel came while it waited for the share).
    std::unique_ptr<TReadAheadSource> OpenShareFile(const std::string& sharePath,
                                                    const volatile int32_t* cancel);
    // IsMounted and LocalPathOf below the share root root, for the worker, which may outlive
    // the protocol.
    static bool IsMountedBelow(const std::string& root, const std::string& sharePath);
    static std::string LocalPathBelow(const std::string& root, const std::string& sharePath);

    // How one attempt of a copy ended, and why when it failed; Broken: the share file failed
    // or ended short during the copy.
    struct TCopyOutcome {
        bool Done;
        bool Cancelled;
        bool Broken;
        std::string Reason;
    };

    void RetryCopy(const std::string& source, bool askUser, bool raiseBreaks,
                   const std::function<TCopyOutcome()>& attempt);
    TCopyOutcome CopyOnce(const std::string& source, const std::string& dest, bool failIfExists);
    TCopyOutcome ContinueCopy(const std::string& source, TStream& target, TResumePoint& point);
    TCopyOutcome CopyInto(ICopySource& input, TStream& output, int64_t held);
    // The progress routine of the copy: stream starts begin the bar, chunks move it.
    int CopyProgress(const TCopyProgress& progress);

    std::string FShareRoot;
    TSmbCredentials FCredentials;
};
