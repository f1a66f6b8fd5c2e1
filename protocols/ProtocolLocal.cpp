/*
 * Fetches files from a share path, \\host\directory\file, which RemotePath builds from the host
 * that Connect stored. OpenShareFile then picks the source: a file under shareRoot_ when the host
 * has an entry there, otherwise SMB with the stored credentials. DownloadFile goes through
 * CopyWithRetry, which repeats CopyOnce until it succeeds, is cancelled or the user gives up,
 * while DownloadStream reads the same kind of source directly. Abort and the copy share
 * CancelCopy, a flag that stays set until the next copy clears it.
 */
#include "ProtocolLocal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "Dialogs.h"
#include "SmbCopySource.h"

namespace {
// Bytes read from the share file per step of DownloadStream.
constexpr int64_t kStreamChunkSize = 64 * 1024;

// The share path's separator.
const std::string kBackslash = "\\";

// The bytes an SMB URL carries as they are; every other byte is percent-encoded.
bool IsUrlSafe(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("-._~/", c) != nullptr;
}

// text with every from character replaced by to.
std::string ReplaceAll(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}
}  // namespace

TDMP_Local::TDMP_Local(IProtocolHost& host, std::string shareRoot)
    : TDM_Protocol(host), shareRoot_(std::move(shareRoot)) {}

void TDMP_Local::Connect(const TOurSite& site) {
    ShareHost = site.Host;
    credentials_ = {site.User, site.Password};
}

void TDMP_Local::Disconnect() {}

void TDMP_Local::Abort() {
    // Only a flag is set, so this returns at once; the running copy sees the non-zero value
    // through the pointers CopyOnce handed out.
    CancelCopy = -1;
}

std::string TDMP_Local::RemotePath(const std::string& fileName) {
    std::string path = kBackslash + kBackslash + ShareHost + kBackslash;
    std::string directory = Host.ProductDirectory(kBackslash);
    // An empty directory is left out, as it would put two separators in a row: host srv and file
    // a/b.txt then give \\srv\a\b.txt.
    if (!directory.empty()) path += directory + kBackslash;
    return path + ReplaceAll(fileName, '/', '\\');
}

std::string TDMP_Local::LocalPathOf(const std::string& sharePath) const {
    // substr(2) drops the two leading backslashes: with root /mnt, \\srv\a\b.txt becomes
    // /mnt/srv/a/b.txt.
    return shareRoot_ + "/" + ReplaceAll(sharePath.substr(2), '\\', '/');
}

bool TDMP_Local::IsMounted(const std::string& sharePath) const {
    const std::string path = sharePath.substr(2);
    struct stat info {};
    // Only the first component, the host, is looked up; a share or file missing below it is not
    // noticed here.
    return ::stat((shareRoot_ + "/" + path.substr(0, path.find('\\'))).c_str(), &info) == 0;
}

std::string TDMP_Local::SmbUrlOf(const std::string& sharePath) {
    static const char kHexDigits[] = "0123456789ABCDEF";
    std::string url = "smb://";
    for (const unsigned char c : ReplaceAll(sharePath.substr(2), '\\', '/')) {
        if (IsUrlSafe(c)) {
            url += static_cast<char>(c);
        } else {
            // The high and low halves of the byte become two digits: a space, 0x20, is written
            // %20.
            url += '%';
            url += kHexDigits[c >> 4];
            url += kHexDigits[c & 15];
        }
    }
    return url;
}

std::unique_ptr<ICopySource> TDMP_Local::OpenShareFile(const std::string& sharePath,
                                                       const volatile int32_t* cancel) {
    if (IsMounted(sharePath)) return std::make_unique<TFileCopySource>(LocalPathOf(sharePath));
    return std::make_unique<TSmbCopySource>(SmbUrlOf(sharePath), credentials_, cancel);
}

std::string TDMP_Local::ShownPathOf(const std::string& sharePath) const {
    return IsMounted(sharePath) ? LocalPathOf(sharePath) : SmbUrlOf(sharePath);
}

int64_t TDMP_Local::GetFileSize(const std::string& fileName) {
    try {
        // The temporary source lives just long enough to give its size; with no cancel pointer,
        // CancelCopy plays no part here.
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
    const std::string sharePath = RemotePath(fileName);
    const std::string path = ShownPathOf(sharePath);
    std::unique_ptr<ICopySource> file;
    try {
        file = OpenShareFile(sharePath, nullptr);
    } catch (const EPathError& error) {
        throw EOSError("Cannot open file \"" + path + "\": " + error.Failure.Reason,
                       error.ErrorCode);
    }
    std::vector<uint8_t> buffer(kStreamChunkSize);
    for (;;) {
        const int64_t got = file->Read(buffer.data(), kStreamChunkSize);
        if (got < 0) RaiseOSError("Read error on \"" + path + "\"", errno);
        if (got == 0) break;
        stream.WriteBuffer(buffer.data(), got);
    }
    stream.SetPosition(0);
}

void TDMP_Local::CopyWithRetry(const std::string& source, const std::string& dest,
                               bool failIfExists, bool askUser) {
    // An Abort from before this copy must not stop it, so the flag is cleared first, and once
    // only: an Abort between retries still counts.
    CancelCopy = 0;
    for (;;) {
        const TCopyOutcome outcome = CopyOnce(source, dest, failIfExists);
        Host.ProgressEnd();
        if (outcome.Done) return;
        const std::string message = "Couldn't copy " + source + ": " + outcome.Reason;
        if (outcome.Cancelled) throw ECancelled(message);
        if (!askUser || CancelCopy != 0) throw Exception(message);
        TModalResult answer =
            MessageDlg(message, TMsgDlgType::mtError,
                       {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore});
        if (answer == mrAbort) throw Exception("File copy aborted");
        // Ignore, or a dialog closed in another way, returns normally, so the caller sees no error
        // although the file was not copied.
        if (answer != mrRetry) return;
    }
}

// One attempt of the copy; a destination that does not end complete is removed.
TDMP_Local::TCopyOutcome TDMP_Local::CopyOnce(const std::string& source, const std::string& dest,
                                              bool failIfExists) {
    auto routine = [this](const TCopyProgress& progress) { return CopyProgress(progress); };
    try {
        // The source is opened first, so one that cannot be opened leaves an existing destination
        // untouched.
        std::unique_ptr<ICopySource> input = OpenShareFile(source, &CancelCopy);
        std::unique_ptr<TNewFile> output = Host.CreateLocalFile(dest, failIfExists);
        int error = CopyFileWithProgress(*input, output->Handle(), routine, &CancelCopy);
        // Close can report an error of its own and counts as part of the copy: only when both give
        // 0 is the file kept.
        if (error == 0) error = output->Close();
        if (error == 0) return {true, false, ""};
        output->Remove();
        return {false, error == ECANCELED, std::strerror(error)};
    } catch (const EPathError& error) {
        return {false, error.Failure.Error == ECANCELED, error.Failure.Reason};
    }
}

int TDMP_Local::CopyProgress(const TCopyProgress& progress) {
    // The stream switch carries the total and begins the progress; every other call reports the
    // bytes done so far.
    if (progress.CallbackReason == CALLBACK_STREAM_SWITCH) {
        Host.ProgressBegin(progress.TotalFileSize);
    } else {
        Host.ProgressUpdate(progress.TotalBytesTransferred);
    }
    return PROGRESS_CONTINUE;
}
