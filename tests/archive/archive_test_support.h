#pragma once
// Helpers of the archive tests: archives put together field by field (also damaged ones), a
// folder's path as a target path.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "platform/Stream.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

constexpr uint32_t kJune2004Noon = 0x30CF6000;  // 15 June 2004 12:00:00

// One member as stored: header fields, the name's bytes and the stored data.
struct TRawMember {
    TMemberHeader Header;
    std::string Name;
    std::string Stored;
};

// The 32-bit wrapping byte sum of data.
inline int32_t ByteSum(const std::string& data) {
    uint32_t sum = 0;
    for (unsigned char c : data) sum += c;
    return static_cast<int32_t>(sum);
}

// A method-0 member holding data, with its checksum, dated kJune2004Noon, attribute archive.
inline TRawMember PlainMember(const std::string& name, const std::string& data) {
    TRawMember member{{}, name, data};
    member.Header.NameLength = static_cast<int16_t>(name.size());
    member.Header.FileDate = kJune2004Noon;
    member.Header.Attributes = kAttributeArchive;
    member.Header.ExpandedSize = member.Header.StoredSize = static_cast<int32_t>(data.size());
    member.Header.Checksum = ByteSum(data);
    return member;
}

// The bytes of an archive with the given header method string and members; the total size is
// the sum of the members' expanded sizes (at most 2147483647) unless given.
inline std::string RawArchive(const std::vector<TRawMember>& members, const std::string& id = "NON",
                              std::optional<int32_t> totalSize = std::nullopt) {
    TArchiveHeader header;
    header.CompressID = id;
    int64_t sum = 0;
    for (const TRawMember& m : members) sum += m.Header.ExpandedSize;
    header.TotalSize = totalSize.value_or(static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX)));
    auto head = PackArchiveHeader(header);
    std::string out(head.begin(), head.end());
    for (const TRawMember& m : members) {
        auto bytes = PackMemberHeader(m.Header);
        out.append(bytes.begin(), bytes.end());
        out += m.Name + m.Stored;
    }
    return out;
}

inline TMemoryStream MemoryStreamOf(const std::string& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    return stream;
}

// The folder's path with a trailing "/", as the component stores a target path.
inline std::string TargetOf(const TTempFolder& folder) {
    return folder / "";
}

// A small memory file system mounted at a folder for a disk space test, unmounted at the end.
// Mounting needs root: Mounted tells whether it was allowed.
class TSmallFileSystem {
  public:
    TSmallFileSystem(const fs::path& at, const std::string& size) : FAt(at) {
        fs::create_directories(at);
        FMounted = mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~TSmallFileSystem() {
        if (FMounted) umount(FAt.c_str());
    }
    TSmallFileSystem(const TSmallFileSystem&) = delete;
    TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;

    bool Mounted() const { return FMounted; }

  private:
    fs::path FAt;
    bool FMounted = false;
};

// The sorted paths, relative to root, of everything below root.
inline std::vector<std::string> TreeOf(const fs::path& root) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        paths.push_back(entry.path().lexically_relative(root).generic_string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}
