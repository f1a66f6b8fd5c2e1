#include "protocols/local/ProtocolLocal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/DebugPrefixes.h"
#include "platform/Dialogs.h"
#include "platform/Text.h"
#include "protocols/SocketAddress.h"
#include "protocols/local/SmbCopySource.h"

namespace {
// Bytes read from the share file per step of DownloadStream.
constexpr int64_t kStreamChunkSize = 64 * 1024;

// The share path's separator.
const std::string kBackslash = "\\";

// text with every from character replaced by to.
std::string ReplaceAll(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// Whether an SMB URL carries c percent-encoded: all but letters, digits and "-._~/".
bool BreaksSmbUrl(unsigned char c) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      (c != 0 && std::strchr("-._~/", c) != nullptr);
    return !safe;
}

// The server part of an SMB URL. libsmbclient reads a colon there as the start of a port, so an
// IPv6 address (bare or in brackets) goes in the name form Windows and Samba read as that
// address: its colons as dashes, then ".ipv6-literal.net". Anything else is percent-encoded as
// the rest of the path.
std::string SmbServerOf(const std::string& server) {
    const bool bracketed = server.size() > 2 && server.front() == '[' && server.back() == ']';
    const std::string inner = bracketed ? server.substr(1, server.size() - 2) : server;
    const std::optional<TSocketAddress> address = TSocketAddress::FromNumeric(inner, 0);
    if (address && address->IsIPv6()) return ReplaceAll(inner, ':', '-') + ".ipv6-literal.net";
    return PercentEncoded(server, BreaksSmbUrl);
}
}  // namespace

TDMP_Local::TDMP_Local(IProtocolHost& host, std::string shareRoot)
    : TDM_Protocol(host), FShareRoot(std::move(shareRoot)) {}

void TDMP_Local::Connect(const TOurSite& site) {
    ShareHost = site.Host;
    FCredentials = {site.User, site.Password};
}

void TDMP_Local::Disconnect() {}

void TDMP_Local::Abort() {
    CancelCopy = -1;
}

std::string TDMP_Local::RemotePath(const std::string& fileName) {
    std::string path = kBackslash + kBackslash + ShareHost + kBackslash;
    std::string directory = Host.ProductDirectory(kBackslash);
    if (!directory.empty()) path += directory + kBackslash;
    return path + ReplaceAll(fileName, '/', '\\');
}

std::string TDMP_Local::LocalPathOf(const std::string& sharePath) const {
    return LocalPathBelow(FShareRoot, sharePath);
}

std::string TDMP_Local::LocalPathBelow(const std::string& root, const std::string& sharePath) {
    return root + "/" + ReplaceAll(sharePath.substr(2), '\\', '/');
}

bool TDMP_Local::IsMounted(const std::string& sharePath) const {
    return IsMountedBelow(FShareRoot, sharePath);
}

bool TDMP_Local::IsMountedBelow(const std::string& root, const std::string& sharePath) {
    const std::string path = sharePath.substr(2);
    struct stat info {};
    return ::stat((root + "/" + path.substr(0, path.find('\\'))).c_str(), &info) == 0;
}

std::string TDMP_Local::SmbUrlOf(const std::string& sharePath) {
    const std::string path = sharePath.substr(2);
    const size_t serverEnd = std::min(path.find('\\'), path.size());
    return "smb://" + SmbServerOf(path.substr(0, serverEnd)) +
           PercentEncoded(ReplaceAll(path.substr(serverEnd), '\\', '/'), BreaksSmbUrl);
}

std::unique_ptr<TReadAheadSource> TDMP_Local::OpenShareFile(const std::string& sharePath,
                                                            const volatile int32_t* cancel) {
    TSourceOpener open = [root = FShareRoot, sharePath, credentials = FCredentials] {
        if (IsMountedBelow(root, sharePath)) {
            std::string path = LocalPathBelow(root, sharePath);
            return TOpenedSource{std::make_unique<TFileCopySource>(path), path};
        }
        std::string url = SmbUrlOf(sharePath);
        return TOpenedSource{std::make_unique<TSmbCopySource>(url, credentials), url};
    };
    return std::make_unique<TReadAheadSource>(sharePath, std::move(open), cancel);
}

int64_t TDMP_Local::GetFileSize(const std::string& fileName) {
    try {
        return OpenShareFile(RemotePath(fileName), nullptr)->Size();
    } catch (const EPathError&) {
        return -1;
    }
}

std::string TDMP_Local::OpenFailure(const std::string& fileName) {
    try {
        OpenShareFile(RemotePath(fileName), nullptr);
        return "";
    } catch (const EPathError& error) {
        return error.Failure.Reason;
    }
}

void TDMP_Local::DownloadFile(const std::string& fileName, const std::string& localPath) {
    CopyWithRetry(RemotePath(fileName), localPath, false, true);
}

void TDMP_Local::DownloadStream(const std::string& fileName, TStream& stream) {
    std::unique_ptr<TReadAheadSource> file;
    try {
        file = OpenShareFile(RemotePath(fileName), nullptr);
    } catch (const EPathError& error) {
        throw EOSError("Cannot open file \"" + error.Failure.Path + "\": " + error.Failure.Reason,
                       error.ErrorCode);
    }
    std::vector<uint8_t> buffer(kStreamChunkSize);
    for (;;) {
        const int64_t got = file->Read(buffer.data(), kStreamChunkSize);
        if (got < 0) RaiseOSError("Read error on \"" + file->Name() + "\"", errno);
        if (got == 0) break;
        stream.WriteBuffer(buffer.data(), got);
    }
    stream.SetPosition(0);
}

void TDMP_Local::DownloadResumable(const std::string& fileName, TStream& target,
                                   TResumePoint& point) {
    const std::string source = RemotePath(fileName);
    RetryCopy(source, true, point.MoreAttempts,
              [&] { return ContinueCopy(source, target, point); });
}

void TDMP_Local::CopyWithRetry(const std::string& source, const std::string& dest,
                               bool failIfExists, bool askUser) {
    RetryCopy(source, askUser, false, [&] { return CopyOnce(source, dest, failIfExists); });
}

// Runs attempt of copying source until it succeeds. After a failure a cancel raises ECancelled,
// a break raises ETransferBroken when raiseBreaks; anything else raises or, when askUser, lets
// the user abort (raises), retry or ignore (returns).
void TDMP_Local::RetryCopy(const std::string& source, bool askUser, bool raiseBreaks,
                           const std::function<TCopyOutcome()>& attempt) {
    CancelCopy = 0;
    for (;;) {
        const TCopyOutcome outcome = attempt();
        Host.ProgressEnd();
        if (outcome.Done) return;
        const std::string message = "Couldn't copy " + source + ": " + outcome.Reason;
        if (outcome.Cancelled) throw ECancelled(message);
        if (outcome.Broken && raiseBreaks) throw ETransferBroken(message);
        if (!askUser || CancelCopy != 0) throw Exception(message);
        TModalResult answer =
            MessageDlg(message, TMsgDlgType::mtError,
                       {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore});
        if (answer == mrAbort) throw Exception("File copy aborted");
        if (answer != mrRetry) return;
    }
}

// One attempt of the copy; a destination that does not end complete is removed.
TDMP_Local::TCopyOutcome TDMP_Local::CopyOnce(const std::string& source, const std::string& dest,
                                              bool failIfExists) {
    try {
        std::unique_ptr<ICopySource> input = OpenShareFile(source, &CancelCopy);
        std::unique_ptr<TNewFile> output = Host.CreateLocalFile(dest, failIfExists);
        TCopyOutcome outcome = CopyInto(*input, output->Stream(), 0);
        const int closing = outcome.Done ? output->Close() : 0;
        if (closing == 0 && outcome.Done) return outcome;
        if (closing != 0) outcome = {false, false, false, std::strerror(closing)};
        output->Remove();
        return outcome;
    } catch (const EPathError& error) {
        return {false, error.Failure.Error == ECANCELED, false, error.Failure.Reason};
    }
}

// One attempt of a download that may go on: after the bytes target holds when the share file is
// the version point names, else from its start. A copy that ends short of the file's size broke.
TDMP_Local::TCopyOutcome TDMP_Local::ContinueCopy(const std::string& source, TStream& target,
                                                  TResumePoint& point) {
    try {
        std::unique_ptr<ICopySource> input = OpenShareFile(source, &CancelCopy);
        const std::string version =
            std::to_string(input->Size()) + " " + std::to_string(input->ModifiedAt());
        int64_t held = target.Size();
        const bool same = held <= input->Size() && version == point.Version;
        if (held > 0 && !(same && input->Seek(held) == 0)) {
            Host.AddDebugLines(kStatusPrefix,
                               "The share file changed or cannot be read on from byte " +
                                   std::to_string(held) + "; it is copied whole.");
            target.SetSize(0);
            held = 0;
        }
        point.Version = version;
        point.TotalSize = input->Size();
        target.SetPosition(held);
        TCopyOutcome outcome = CopyInto(*input, target, held);
        const int64_t copied = target.Size();
        if (!outcome.Done || copied >= input->Size()) return outcome;
        return {false, false, true,
                "The copy ended after " + std::to_string(copied) + " of " +
                    std::to_string(input->Size()) + " bytes."};
    } catch (const EPathError& error) {
        return {false, error.Failure.Error == ECANCELED, false, error.Failure.Reason};
    }
}

// Copies input, from its read position, into output after the held bytes, with the progress
// routine and the cancel flag. A failure of the share file is a break; one of output is not.
TDMP_Local::TCopyOutcome TDMP_Local::CopyInto(ICopySource& input, TStream& output, int64_t held) {
    auto routine = [this](const TCopyProgress& progress) { return CopyProgress(progress); };
    int error = 0;
    try {
        error = CopyFileWithProgress(input, output, routine, &CancelCopy, held);
    } catch (const EOSError& failure) {
        return {false, false, false, std::strerror(failure.ErrorCode)};
    }
    if (error == 0) return {true, false, false, ""};
    return {false, error == ECANCELED, error != ECANCELED, std::strerror(error)};
}

int TDMP_Local::CopyProgress(const TCopyProgress& progress) {
    if (progress.CallbackReason == CALLBACK_STREAM_SWITCH) {
        Host.ProgressBegin(progress.TotalFileSize);
    } else {
        Host.ProgressUpdate(progress.TotalBytesTransferred);
    }
    return PROGRESS_CONTINUE;
}
