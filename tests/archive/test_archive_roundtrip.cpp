// Archives written by the writer with each method over varied data: listed, tested and
// expanded back to the same files, through the files on disk as the tool uses them.
#include <gtest/gtest.h>

#include <random>

#include "ArchiveComponent.h"
#include "ArchiveWriter.h"
#include "CodecDriver.h"
#include "archive_test_support.h"

namespace {

std::string RandomData(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random());
    return data;
}

std::string TextData(size_t size, unsigned seed) {
    static const char* words[] = {"the ",     "help ",      "of ", "language ",
                                  "Vexmoor ", "lesson\r\n", "a "};
    std::mt19937 random(seed);
    std::string data;
    while (data.size() < size) data += words[random() % 7];
    data.resize(size);
    return data;
}

// Runs of random length of random bytes, many of them the run-length marker.
std::string RunData(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data;
    while (data.size() < size) {
        char b = random() % 3 == 0 ? '\x94' : static_cast<char>(random());
        data.append(random() % 700, b);
    }
    data.resize(size);
    return data;
}

// The files of the source tree: name (relative, "/") and content.
std::vector<std::pair<std::string, std::string>> SourceFiles() {
    return {
        {"empty.txt", ""},
        {"one.bin", "x"},
        {"text8191.txt", TextData(8191, 1)},
        {"docs/text8192.txt", TextData(8192, 2)},
        {"docs/random8193.bin", RandomData(8193, 3)},
        {"docs/deep/er/zeros.bin", std::string(300000, '\0')},
        {"runs/marker.bin", std::string(5000, '\x94')},
        {"runs/mixed.bin", RunData(200000, 4)},
        {"runs/spaces.txt", std::string(5000, ' ') + TextData(3000, 5)},
        {"large/several-mb.bin", TextData(2500000, 6) + RandomData(600000, 7) + RunData(900000, 8)},
        {"caf\xC3\xA9 \xE2\x82\xAC.txt", "euro"},
    };
}

class ArchiveRoundTrip : public testing::TestWithParam<uint8_t> {};

TEST_P(ArchiveRoundTrip, ListTestAndExtractGiveBackTheFiles) {
    TTempFolder folder;
    fs::path source = folder.Path / "source";
    auto files = SourceFiles();
    for (const auto& [name, data] : files) WriteWhole(source / name, data);
    std::string archive = (folder.Path / "out.lzh").string();
    TArchiveWriter writer(archive, GetParam());
    writer.AddPath(source.string());
    writer.Finish();

    TArchiveComponent component;
    TFileList list;
    component.ReadFileList(archive, list);
    ASSERT_EQ(list.size(), files.size());
    for (const TFileListEntry& entry : list) EXPECT_EQ(entry.Info->Method, GetParam());

    TFileStream stream(archive, TFileStream::fmOpenRead);
    int tested = 0;
    component.TestFilesStream(stream, [&](const std::string&) { ++tested; });
    EXPECT_EQ(tested, static_cast<int>(files.size()));

    component.SetTargetPath((folder.Path / "target").string());
    component.MakeDirectories = true;
    component.ExceptionOnFileError = true;
    component.CheckSpaceBeforeExpand = true;
    component.ExpandFiles(archive, &list);
    EXPECT_EQ(list.size(), files.size());
    for (const auto& [name, data] : files) {
        EXPECT_TRUE(ReadWhole(folder.Path / "target" / name) == data) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, ArchiveRoundTrip,
                         testing::Values(kMethodNON, kMethodRLE, kMethodLZH, kMethodLH5),
                         [](const testing::TestParamInfo<uint8_t>& info) {
                             return std::string(kMethodStrings[info.param]);
                         });

TEST(ArchiveRoundTrip, DamagedStoredDataIsCaughtByTheTest) {
    TMemoryStream out;
    TArchiveWriter writer(out, kMethodRLE);
    TMemoryStream data = MemoryStreamOf(TextData(20000, 9));
    writer.AddStream(data, "doc.txt", kJune2004Noon, kAttributeArchive);
    writer.Finish();
    std::string archive(out.Bytes().begin(), out.Bytes().end());
    archive[archive.size() / 2] ^= 0x01;
    TArchiveComponent component;
    TMemoryStream stream = MemoryStreamOf(archive);
    std::string current;
    EXPECT_THROW(
        component.TestFilesStream(stream, [&](const std::string& name) { current = name; }),
        EBadChecksum);
    EXPECT_EQ(current, "doc.txt");
}

}  // namespace
