#include "ProtocolLocal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "Dialogs.h"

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
}  // namespace

TDMP_Local::TDMP_Local(IProtocolHost& host, std::string shareRoot)
    : TDM_Protocol(host), shareRoot_(std::move(shareRoot)) {}

void TDMP_Local::Connect(const TOurSite& site) {
    ShareHost = site.Host;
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
    return shareRoot_ + "/" + ReplaceAll(sharePath.substr(2), '\\', '/');
}

int64_t TDMP_Local::GetFileSize(const std::string& fileName) {
    try {
        TFileStream file(LocalPathOf(RemotePath(fileName)), TFileStream::fmOpenRead);
        struct stat info;
        if (::fstat(file.Handle(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_size;
    } catch (const Exception&) {
    }
    return -1;
}

void TDMP_Local::DownloadFile(const std::string& fileName, const std::string& localPath) {
    CopyWithRetry(RemotePath(fileName), localPath, false, true);
}

void TDMP_Local::DownloadStream(const std::string& fileName, TStream& stream) {
    TFileStream file(LocalPathOf(RemotePath(fileName)), TFileStream::fmOpenRead);
    std::vector<uint8_t> buffer(kStreamChunkSize);
    while (int64_t got = file.Read(buffer.data(), kStreamChunkSize))
        stream.WriteBuffer(buffer.data(), got);
    stream.SetPosition(0);
}

void TDMP_Local::CopyWithRetry(const std::string& source, const std::string& dest,
                               bool failIfExists, bool askUser) {
    CancelCopy = 0;
    auto routine = [this](const TCopyProgress& progress) { return CopyProgress(progress); };
    uint32_t flags = failIfExists ? COPY_FILE_FAIL_IF_EXISTS : 0;
    for (;;) {
        bool copied = CopyFileWithProgress(LocalPathOf(source), dest, routine, &CancelCopy, flags);
        int reason = errno;
        Host.ProgressEnd();
        if (copied) return;
        errno = reason;  // the window's progress call may have changed it
        std::string message = "Couldn't copy " + source + ": " + LastErrorText();
        if (!askUser || CancelCopy != 0) throw Exception(message);
        TModalResult answer =
            MessageDlg(message, TMsgDlgType::mtError,
                       {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore});
        if (answer == mrAbort) throw Exception("File copy aborted");
        if (answer != mrRetry) return;
    }
}

int TDMP_Local::CopyProgress(const TCopyProgress& progress) {
    if (progress.CallbackReason == CALLBACK_STREAM_SWITCH) {
        Host.ProgressBegin(progress.TotalFileSize);
    } else {
        Host.ProgressUpdate(progress.TotalBytesTransferred);
    }
    return PROGRESS_CONTINUE;
}
