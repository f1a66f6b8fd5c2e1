// Expansion cost per member: writes an archive of MEMBERS small plain members (256 folders,
// every name selected through the listing, as the program does it) and expands it with the
// program's decompression service. Prints "MEMBERS CPU_SECONDS WALL_SECONDS" for the expansion
// alone; writing the archive and removing the files afterwards are not counted.
// With "write", it only writes an archive of MEMBERS one-byte members, members-MEMBERS.lzh in
// WORK_DIR, and keeps it; with "list" it only lists that archive, as the service begins. The
// peak memory of such runs gives the cost of the file list per member.
// usage: members_bench WORK_DIR MEMBERS [write|list]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "archive/ArchiveFormat.h"
#include "archive/OurCompress.h"

namespace {

constexpr uint32_t kMemberDate = 0x30CF6000;  // 2004-06-15 12:00:00
constexpr int kFolders = 256;

// A window that never cancels and shows nothing.
class TQuietHost : public IDecompressHost {
  public:
    bool Cancelled() override { return false; }
    void AddDebugLines(const std::string&, const std::string&) override {}
    void Repaint() override {}
};

// Writes an archive of count plain members at path, of a few bytes each or of one.
void WriteArchive(const std::string& path, int count, bool oneByte) {
    std::ofstream out(path, std::ios::binary);
    TArchiveHeader header;
    header.CompressID = "NON";
    header.TotalSize = 0;
    std::string members;
    for (int i = 0; i < count; ++i) {
        const std::string name =
            "f" + std::to_string(i % kFolders) + "\\m" + std::to_string(i) + ".txt";
        const std::string data = oneByte ? "x" : "member " + std::to_string(i) + "\n";
        TMemberHeader member;
        member.NameLength = static_cast<int16_t>(name.size());
        member.FileDate = kMemberDate;
        member.Attributes = kAttributeArchive;
        member.ExpandedSize = member.StoredSize = static_cast<int32_t>(data.size());
        for (unsigned char c : data) member.Checksum += c;
        header.TotalSize += member.ExpandedSize;
        for (uint8_t b : PackMemberHeader(member)) members += static_cast<char>(b);
        members += name + data;
    }
    for (uint8_t b : PackArchiveHeader(header)) out.put(static_cast<char>(b));
    out << members;
}

// User plus system CPU seconds of this process so far.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 4 ? argv[3] : "";
    if ((argc != 3 && argc != 4) || (argc == 4 && mode != "write" && mode != "list")) {
        std::cerr << "usage: members_bench WORK_DIR MEMBERS [write|list]\n";
        return 2;
    }
    const std::string work = argv[1];
    const int count = std::stoi(argv[2]);
    const std::string archive = work + "/members-" + std::to_string(count) + ".lzh";
    if (mode == "write") {
        WriteArchive(archive, count, true);
        return 0;
    }
    const std::string target = work + "/members-" + std::to_string(count) + "-out";
    std::filesystem::remove_all(target);
    if (mode.empty()) WriteArchive(archive, count, false);
    const double cpuStart = CpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    if (mode == "list") {
        TArchiveComponent component;
        TFileList list;
        component.ReadFileList(archive, list);
    } else {
        TQuietHost host;
        TDM_Compress service(host);
        service.Decompress(target, archive, nullptr);
    }
    const double cpu = CpuSeconds() - cpuStart;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
    std::printf("%d %.3f %.3f\n", count, cpu, wall.count());
    if (mode == "list") return 0;
    std::filesystem::remove_all(target);
    std::filesystem::remove(archive);
    return 0;
}
