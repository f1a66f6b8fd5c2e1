#pragma once
// Folders reached below a trusted folder without following any symbolic link there. The
// trusted folder's own path is the user's choice and may hold links; below it, a planted link
// could send writes or removals anywhere, so each folder is opened on its own, relative to its
// parent, and a link met on the way is refused.
#include <optional>
#include <string>
#include <utility>

#include "platform/Exception.h"
#include "platform/FileDescriptor.h"

// Why something at a path could not be reached, made or removed.
struct TPathFailure {
    std::string Path;    // the path at fault
    int Error = 0;       // its errno value
    std::string Reason;  // the text shown for it

    // A failure with the system's text for error.
    static TPathFailure Of(const std::string& path, int error);
    // A symbolic link met where none is followed.
    static TPathFailure Link(const std::string& path);
};

// A TPathFailure raised: the message is context followed by the failure's reason.
class EPathError : public EOSError {
  public:
    EPathError(const std::string& context, const TPathFailure& failure)
        : EOSError(context + failure.Reason, failure.Error), Failure(failure) {}
    TPathFailure Failure;
};

// folder and name joined by one "/" (none added after a folder that ends in one).
std::string JoinPath(const std::string& folder, const std::string& name);

// The folder part of path (before its last "/"; "/" for a name at the root, "" for none) and
// the name after it.
std::pair<std::string, std::string> SplitLastName(const std::string& path);

// The part of path after folder and a "/" (a "/" that ends folder counts), or none when path
// does not begin so or folder is empty.
std::optional<std::string> PartBelow(const std::string& folder, const std::string& path);

// Opens the trusted folder path (the current folder when empty); links in path are followed.
// With make, the folder and its missing parents are created first, and a failure raises
// EOSError "Cannot create directory "<path>": <reason>". Failing to open raises EPathError.
TFd OpenTrustedFolder(const std::string& path, bool make);

// Opens the folder at relative below the open folder base, one part at a time and never
// following a link; shownBase names base in failures. With make, missing folders are created,
// and a folder that cannot be raises EOSError "Cannot create directory "<path>": <reason>".
// Anything else that stops the walk (a link, a file in the way, no access) raises EPathError
// naming the part at fault. A ".." part is refused.
TFd OpenFolderBelow(int base, const std::string& shownBase, const std::string& relative, bool make);

// The failure of an operation on the entry name of folder that met errno error: for a link
// met where a folder or file was expected, TPathFailure::Link; else the system's text.
TPathFailure FailureAt(int folder, const std::string& name, const std::string& shownPath,
                       int error);
