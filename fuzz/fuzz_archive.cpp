// Lists and expands arbitrary bytes as an archive into a temporary folder, and stops at once
// if anything was written beside that folder. Half the inputs are expanded from a file on two
// threads, as `getsource-archive extract -j 2` does.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/ArchiveComponent.h"

namespace fs = std::filesystem;

namespace {

// Members claiming more than this are not expanded: the LZ methods produce the claimed size
// from any input, and writing gigabytes would only slow the search down.
constexpr int32_t kMaxExpandedSize = 1 << 20;

// A private folder holding the target folder and the archive file, and nothing else.
struct TFuzzFolder {
    TFuzzFolder() {
        std::string pattern = (fs::temp_directory_path() / "fuzz-archive-XXXXXX").string();
        Root = mkdtemp(pattern.data());
        Target = Root / "target";
        Archive = Root / "archive.lzh";
    }
    ~TFuzzFolder() {
        std::error_code ignored;
        fs::remove_all(Root, ignored);
    }
    fs::path Root;
    fs::path Target;
    fs::path Archive;
};

TMemoryStream StreamOf(const uint8_t* data, size_t size) {
    TMemoryStream stream;
    stream.WriteBuffer(data, static_cast<int64_t>(size));
    stream.SetPosition(0);
    return stream;
}

// Whether the listing shows only members small enough to expand.
bool SmallEnough(TArchiveComponent& component, const uint8_t* data, size_t size) {
    TFileList list;
    TMemoryStream stream = StreamOf(data, size);
    try {
        component.ReadFileListStream(stream, list);
    } catch (const std::exception&) {
    }
    for (const TFileListEntry& entry : list) {
        if (entry.Info->ExpandedSize > kMaxExpandedSize) return false;
    }
    return true;
}

// Sets up a component the way the program does, with every event in play.
void Configure(TArchiveComponent& component, const fs::path& target) {
    component.SetTargetPath(target.string());
    component.MakeDirectories = true;
    component.CheckSpaceBeforeExpand = true;
    component.OnRecognize = [](const std::string& id, bool& recognized) {
        recognized = !id.empty() && id[0] == 'X';
    };
    component.OnExpand = [](TStream& dest, TStream& source, int32_t sourceSize, int32_t,
                            const std::string&, int32_t& checksum) {
        uint8_t buffer[256];
        int64_t got = source.Read(buffer, std::min<int64_t>(std::max(sourceSize, 0), 256));
        dest.WriteBuffer(buffer, got);
        for (int64_t i = 0; i < got; ++i) checksum += buffer[i];
    };
}

// Expands the bytes on two threads from the archive file, as the tool reads them.
void ExpandFromFile(TArchiveComponent& component, const TFuzzFolder& folder, const uint8_t* data,
                    size_t size, TFileList* list) {
    std::ofstream(folder.Archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    TFileStream archive(folder.Archive.string(), TFileStream::fmOpenRead);
    component.ExpandThreads = 2;
    component.ExpandFilesStream(archive, list);
}

// Aborts when the root holds anything but the target folder and the archive.
void CheckConfinement(const TFuzzFolder& folder) {
    for (const auto& entry : fs::directory_iterator(folder.Root)) {
        if (entry.path() != folder.Target && entry.path() != folder.Archive) {
            std::fprintf(stderr, "written outside the target folder: %s\n", entry.path().c_str());
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TFuzzFolder folder;
    TArchiveComponent component;
    Configure(component, folder.Target);
    if (!SmallEnough(component, data, size)) return 0;
    fs::create_directories(folder.Target);
    TFileList list;
    TFileList* listed = size % 2 ? &list : nullptr;
    try {
        if (size / 2 % 2) {
            ExpandFromFile(component, folder, data, size, listed);
        } else {
            TMemoryStream stream = StreamOf(data, size);
            component.ExpandFilesStream(stream, listed);
        }
    } catch (const std::exception&) {
    }
    CheckConfinement(folder);
    fs::remove_all(folder.Target);
    return 0;
}
