#pragma once
// A file made new below a trusted folder. Whatever stood at its place goes first and the name
// is then created exclusively, so that a hard link planted there is never written through; a
// symbolic link there, or on the way (see FolderWalk.h), is refused.
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/FileDescriptor.h"
#include "platform/FolderWalk.h"
#include "platform/Stream.h"

class TNewFile {
  public:
    // Told of an entry found at the file's place before it is removed; raises to keep it.
    using TReplaceCheck = std::function<void(const struct stat& existing)>;

    // Creates the file at relative below trustedFolder for writing; shownPath names it in
    // failures. With makeFolders, the trusted folder and the folders of relative are made when
    // missing. An entry already at the file's place is refused when it is a symbolic link, a
    // folder (EISDIR), a regular file without write bits (EACCES: read-only, also for root), or
    // anything at all with failIfExists (EEXIST); otherwise it is removed. Raises EPathError;
    // a folder that cannot be made raises EOSError.
    static std::unique_ptr<TNewFile> Create(const std::string& trustedFolder,
                                            const std::string& relative,
                                            const std::string& shownPath, bool makeFolders,
                                            bool failIfExists, mode_t mode = 0666);
    // The same for the file at path, whose own folder is the trusted one.
    static std::unique_ptr<TNewFile> CreateAt(const std::string& path, bool failIfExists,
                                              mode_t mode = 0666);
    // The same for the file leaf in an open folder, which the file shares (its removal needs
    // it); mayReplace, when set, sees an entry at the place before it is removed.
    static std::unique_ptr<TNewFile> CreateIn(std::shared_ptr<TFd> folder, const std::string& leaf,
                                              const std::string& shownPath, bool failIfExists,
                                              const TReplaceCheck& mayReplace = {},
                                              mode_t mode = 0666);
    // Looks at what stands at leaf in folder, the file's place: raises EPathError for an entry
    // that Create refuses (see there), after showing it to mayReplace; true when an entry that
    // may be replaced stands there, false when the place is free.
    static bool CheckThePlace(int folder, const std::string& leaf, const std::string& shownPath,
                              bool failIfExists, const TReplaceCheck& mayReplace);
    // Raises EPathError (EISDIR) for a leaf that names no file: empty, "." or "..".
    static void CheckLeaf(const std::string& leaf, const std::string& shownPath);

    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;

    TFileStream& Stream() { return *FStream; }
    int Handle() const { return FStream->Handle(); }
    // Closes the file now; 0 or the errno of a failed last write-back.
    int Close() { return FStream->Close(); }
    // Closes and removes the file.
    void Remove();

  private:
    TNewFile(std::shared_ptr<TFd> folder, std::string leaf, std::unique_ptr<TFileStream> stream);

    std::shared_ptr<TFd> FFolder;  // the folder holding the file, for its removal
    std::string FLeaf;
    std::unique_ptr<TFileStream> FStream;
};
