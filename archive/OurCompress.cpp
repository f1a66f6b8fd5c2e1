#include "archive/OurCompress.h"

#include <filesystem>
#include <system_error>

#include "archive/ArchiveFormat.h"
#include "archive/ExpansionThreads.h"
#include "platform/DebugPrefixes.h"
#include "platform/Exception.h"
#include "platform/Pump.h"

namespace {
// Threads an expansion may take at most, however many cores there are.
constexpr int kMostThreads = 64;

// Makes dir with every missing parent; raises "Can't create directory <dir>" when it cannot.
void EnsureTargetDirectory(const std::string& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error || !std::filesystem::is_directory(dir, error))
        throw Exception("Can't create directory " + dir);
}
}  // namespace

TDM_Compress::TDM_Compress(IDecompressHost& host) : FHost(host) {
    Compress1.MakeDirectories = true;
    Compress1.ExceptionOnFileError = true;
    Compress1.Key = 0;
    Compress1.CheckSpaceBeforeExpand = false;
    Compress1.OnCheckFile = [this](std::string& filepath, TCProcessMode mode) {
        Compress1CheckFile(filepath, mode);
    };
    Compress1.OnShowProgress = [this](int32_t& percentageDone) {
        Compress1ShowProgress(percentageDone);
    };
}

void TDM_Compress::Decompress(const std::string& targetDir, const std::string& archivePath,
                              IProgressBar* progressBar) {
    TFileStream archive(archivePath, TFileStream::fmOpenRead);
    Decompress(targetDir, archive, progressBar);
}

void TDM_Compress::Decompress(const std::string& targetDir, TFileStream& archive,
                              IProgressBar* progressBar) {
    FProgressBar = progressBar;
    TFileList list;  // owns its entries' info, released on every way out
    archive.SetPosition(0);
    Compress1.ReadFileListStream(archive, list);
    int count = static_cast<int>(list.size());
    if (count == 0) return CheckMemberlessArchive(archive);
    EnsureTargetDirectory(targetDir);
    if (FProgressBar) {
        FProgressBar->SetPosition(0);
        FProgressBar->SetMax(count);
    }
    FHost.AddDebugLines(kRunNotePrefix, "Decompress (" + std::to_string(count) + " files)");
    FHost.Repaint();
    Compress1.SetTargetPath(targetDir);
    Compress1.ExpandThreads = ExpansionThreadsFor(list, AvailableCores(kMostThreads));
    archive.SetPosition(0);
    Compress1.ExpandFilesStream(archive, &list);
}

void TDM_Compress::CheckMemberlessArchive(TFileStream& archive) {
    // A file too short for the archive header cannot be an archive.
    if (archive.Size() < kArchiveHeaderSize) throw EInvalidHeader(kInvalidHeaderMessage);
    // The expanding reader checks the header of any file that can hold one; with an empty
    // selection it writes nothing.
    TFileList nothing;
    archive.SetPosition(0);
    Compress1.ExpandFilesStream(archive, &nothing);
}

void TDM_Compress::Compress1ShowProgress(int32_t& percentageDone) {
    PumpEvents();
    if (FHost.Cancelled()) percentageDone = -1;
}

void TDM_Compress::Compress1CheckFile(std::string& /*filepath*/, TCProcessMode /*mode*/) {
    if (FProgressBar) FProgressBar->StepIt();
}
