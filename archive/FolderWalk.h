#pragma once
// Finds the files an archive of a folder takes in: the regular files below it, in name order.
// What cannot be taken in (a FIFO, a socket, a device, a dangling link, a folder that cannot be
// read) is told to the caller by name instead of being dropped without a word.
#include <functional>
#include <string>
#include <vector>

// How much a notice about an input matters: a warning leaves the archive as the user would
// expect it; an error means data the user asked for is missing from it.
enum class TNoticeLevel { Warning, Error };
using TNoticeEvent = std::function<void(TNoticeLevel level, const std::string& text)>;

// A file found below a folder: its path on disk and its name relative to the folder, with "/"
// between the parts.
struct TFoundFile {
    std::string DiskPath;
    std::string Name;
};

// The regular files below folder, sorted by name. Links to files are taken in as the files they
// lead to; links to folders are not followed (a loop would never end). Every entry passed over
// is told to notice with its path and the reason.
std::vector<TFoundFile> FindFiles(const std::string& folder, const TNoticeEvent& notice);
