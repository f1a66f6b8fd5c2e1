#include "archive/FolderWalk.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Why an entry that is neither a folder nor a regular file is passed over.
std::string KindOf(fs::file_type type) {
    switch (type) {
        case fs::file_type::fifo:
            return "a FIFO";
        case fs::file_type::socket:
            return "a socket";
        case fs::file_type::block:
        case fs::file_type::character:
            return "a device";
        default:
            return "not a regular file";
    }
}

// The walk through one folder tree: folders still to read, files found so far.
class TWalk {
  public:
    explicit TWalk(const TNoticeEvent& notice) : FNotice(notice) {}

    // Reads every folder below (and including) root.
    std::vector<TFoundFile> Run(const std::string& root) {
        FPending.emplace_back(root, "");
        while (!FPending.empty()) {
            auto [disk, name] = std::move(FPending.back());
            FPending.pop_back();
            ReadFolder(disk, name);
        }
        std::sort(FFound.begin(), FFound.end(),
                  [](const TFoundFile& a, const TFoundFile& b) { return a.Name < b.Name; });
        return std::move(FFound);
    }

  private:
    // Takes in the entries of one folder; name is its name relative to the root.
    void ReadFolder(const fs::path& disk, const std::string& name) {
        std::error_code error;
        fs::directory_iterator entries(disk, error);
        for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
            std::string leaf = entries->path().filename().string();
            Take(*entries, name.empty() ? leaf : name + "/" + leaf);
        }
        if (error) Tell(TNoticeLevel::Error, disk, "cannot read the folder: " + error.message());
    }

    // Queues a folder, keeps a file, or tells why the entry is passed over.
    void Take(const fs::directory_entry& entry, const std::string& name) {
        std::error_code error;
        fs::file_type type = entry.symlink_status(error).type();
        if (type == fs::file_type::directory) {
            FPending.emplace_back(entry.path(), name);
            return;
        }
        if (type == fs::file_type::symlink) {
            type = entry.status(error).type();
            if (type == fs::file_type::not_found) {
                return Tell(TNoticeLevel::Error, entry.path(), "a link that leads nowhere");
            }
            if (type == fs::file_type::directory) {
                return Tell(TNoticeLevel::Warning, entry.path(),
                            "a link to a folder (such links are not followed)");
            }
        }
        if (type == fs::file_type::regular) {
            FFound.push_back({entry.path().string(), name});
        } else if (error) {
            Tell(TNoticeLevel::Error, entry.path(), error.message());
        } else {
            Tell(TNoticeLevel::Warning, entry.path(), KindOf(type));
        }
    }

    // Tells the caller that the entry at path is passed over, and why.
    void Tell(TNoticeLevel level, const fs::path& path, const std::string& reason) {
        FNotice(level, path.string() + ": passed over: " + reason);
    }

    const TNoticeEvent& FNotice;
    std::vector<std::pair<fs::path, std::string>> FPending;
    std::vector<TFoundFile> FFound;
};

}  // namespace

std::vector<TFoundFile> FindFiles(const std::string& folder, const TNoticeEvent& notice) {
    return TWalk(notice).Run(folder);
}
