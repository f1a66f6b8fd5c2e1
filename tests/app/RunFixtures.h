#pragma once
// Archives for tests of the download run: a language's help with members of every method in
// nested folders of the language data folder, written by the project's archive writer.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "archive/ArchiveWriter.h"
#include "archive/codec/CodecDriver.h"
#include "platform/Stream.h"
#include "tests/support/Bytes.h"

struct TArchiveMember {
    std::string Name;  // "/" between folders
    std::string Content;
    uint8_t Method;
};

constexpr uint32_t kMemberDate = 0x30CF6000;  // 2004-06-15 12:00:00

// Text that compresses but differs along its length, so that a misplaced block shows.
inline std::string HelpText(const std::string& title, int lines) {
    std::string text = title + "\n";
    for (int i = 0; i < lines; ++i)
        text += "Line " + std::to_string(i) + " of " + title + ": repeat the words aloud.\n";
    return text;
}

// The help of language n: one member of each method, in nested folders, the plain one last.
inline std::vector<TArchiveMember> HelpMembers(int n) {
    const std::string folder = "data/sources/source" + std::to_string(n) + "/";
    return {{folder + "tables/verbs.txt", HelpText("verbs", 300), kMethodRLE},
            {folder + "lessons/lesson01.txt", HelpText("lesson 1", 2000), kMethodLZH},
            {folder + "lessons/deep/lesson02.txt", HelpText("lesson 2", 3000), kMethodLH5},
            {folder + "readme.txt", HelpText("readme", 20), kMethodNON}};
}

// Writes an archive of members at path, making its folder.
inline void WriteArchive(const std::string& path, const std::vector<TArchiveMember>& members) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    TArchiveWriter writer(path, members.front().Method);
    for (const TArchiveMember& member : members) {
        writer.SetMethod(member.Method);
        TMemoryStream content;
        content.WriteBuffer(member.Content.data(), static_cast<int64_t>(member.Content.size()));
        content.SetPosition(0);
        writer.AddStream(content, member.Name, kMemberDate, kAttributeArchive);
    }
    writer.Finish();
}

// Changes the archive's last byte, so that a plain last member fails its checksum.
inline void DamageLastByte(const std::string& path) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(-1, std::ios::end);
    const char last = static_cast<char>(file.get());
    file.seekp(-1, std::ios::end);
    file.put(static_cast<char>(last ^ 0x55));
}

// The remote path of language n's archive below the product folder.
inline std::string ArchivePathOf(int n) {
    return "DovazuVizu/Source/Source" + std::to_string(n) + "/Source_" + std::to_string(n) + ".lzh";
}
