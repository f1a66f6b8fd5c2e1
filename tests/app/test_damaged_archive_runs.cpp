// The whole program on a LOCAL share whose archive is damaged or whose expansion is killed: a
// member cut short or with wrong sizes ends the run as a damaged member does (its message, an
// Abort, exit code 10), never as "Download complete."; a run killed inside the expansion leaves
// no member's file torn under its name, and the next run completes without temporaries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "tests/app/ProgramSetup.h"
#include "tests/app/RunFixtures.h"
#include "tests/app/RunFolders.h"
#include "tests/archive/DamagedArchives.h"

namespace {

namespace fs = std::filesystem;

const std::string kLanguageData = "data/sources/source1";

// Runs the program on each damaged archive whose rows need the strict decoders or not, as asked.
void ExpectEveryDamagedRunFails(bool needingStrictDecoders) {
    for (const TDamagedArchive& c : DamagedArchives(kLanguageData + "/help.txt")) {
        if (c.NeedsStrictDecoder != needingStrictDecoders) continue;
        SCOPED_TRACE(c.Title);
        TRunFolders folders;
        const std::string archive = folders.Served + "/host/" + ArchivePathOf(1);
        fs::create_directories(fs::path(archive).parent_path());
        std::ofstream(archive, std::ios::binary) << c.Bytes;
        TProgramSetup program(kShareSite, ShareProfile(folders.Served));
        EXPECT_EQ(program.Run({"1", folders.Source}, "stderr"), 10);
        const std::string err = program.Dir.Read("stderr");
        EXPECT_NE(err.find("\n" + kDamagedMemberMessage + "\n"), std::string::npos) << err;
        EXPECT_EQ(StatusLines(err).back(), "Download cancelled.") << err;
        EXPECT_FALSE(fs::exists(folders.Source + "/" + kLanguageData));
    }
}

// Whether a file of any name is below folder.
bool HoldsAFile(const fs::path& folder) {
    std::error_code missing;
    for (const auto& entry : fs::recursive_directory_iterator(folder, missing))
        if (entry.is_regular_file()) return true;
    return false;
}

// The files below folder, by their path there, that are no member of that path or differ from it
// (a temporary is no member).
std::vector<std::string> WrongFilesBelow(const fs::path& folder,
                                         const std::map<std::string, std::string>& members) {
    std::vector<std::string> wrong;
    std::error_code missing;
    for (const auto& entry : fs::recursive_directory_iterator(folder, missing)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().lexically_relative(folder).generic_string();
        auto member = members.find(name);
        if (member == members.end() || FileBytes(entry.path()) != member->second)
            wrong.push_back(name);
    }
    return wrong;
}

}  // namespace

TEST(DamagedArchiveRuns, AMemberCutShortOrWithWrongSizesEndsTheRunAsDamaged) {
    ExpectEveryDamagedRunFails(false);
}

// See the tool's test of the same name: fails for the LH5 row until the decoders refuse the
// symbols they read past the stored data.
TEST(DamagedArchiveRuns, AnLzMemberWithItsExpandedSizeRaisedEndsTheRunAsDamaged) {
    ExpectEveryDamagedRunFails(true);
}

TEST(DamagedArchiveRuns, ARunKilledInsideTheExpansionLeavesNoTornFileAndTheNextOneCompletes) {
    std::vector<TArchiveMember> members = HelpMembers(1);
    for (int i = 0; i < 300; ++i) {
        const std::string name = kLanguageData + "/many/f" + std::to_string(1000 + i) + ".txt";
        members.push_back({name, i % 60 == 30 ? HelpText(name, 200000) : HelpText(name, 3),
                           i % 2 ? kMethodLH5 : kMethodRLE});
    }
    std::map<std::string, std::string> expected;
    for (const TArchiveMember& member : members) expected[member.Name] = member.Content;
    for (int afterMs : {0, 20, 100}) {
        SCOPED_TRACE("killed " + std::to_string(afterMs) + " ms in");
        TRunFolders folders;
        WriteArchive(folders.Served + "/host/" + ArchivePathOf(1), members);
        TProgramSetup program(kShareSite, ShareProfile(folders.Served));
        const pid_t pid = program.Start({"1", folders.Source}, "stderr");
        const fs::path data = folders.Source + "/" + kLanguageData;
        for (int attempt = 0; attempt < 20000 && !HoldsAFile(data); ++attempt)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const fs::path source = folders.Source;
        std::vector<std::string> torn;  // the archive in Temp and the temporaries aside
        for (const std::string& name : WrongFilesBelow(source, expected))
            if (!name.starts_with("Temp/") && name.find("/.getsource-new-") == std::string::npos)
                torn.push_back(name);
        EXPECT_EQ(torn, std::vector<std::string>{});
        EXPECT_EQ(program.Run({"1", folders.Source}, "second"), 0) << program.Dir.Read("second");
        folders.ExpectHelpExpanded();
        EXPECT_EQ(WrongFilesBelow(source, expected), std::vector<std::string>{});
    }
}

namespace {

// Large LH5 members, so that the program expands them on several threads.
std::vector<TArchiveMember> LargeMembers() {
    std::vector<TArchiveMember> members;
    for (int i = 0; i < 6; ++i) {
        const std::string name = kLanguageData + "/large/part" + std::to_string(i) + ".txt";
        members.push_back({name, HelpText(name, 120000), kMethodLH5});
    }
    return members;
}

// Whether a temporary of a member is below folder.
bool HoldsATemporary(const fs::path& folder) {
    std::error_code missing;
    for (const auto& entry : fs::recursive_directory_iterator(folder, missing))
        if (entry.path().filename().string().starts_with(".getsource-new-")) return true;
    return false;
}

}  // namespace

TEST(DamagedArchiveRuns, OnSeveralThreadsADamagedMemberEndsTheRunAsOnOne) {
    TRunFolders folders;
    const std::string archive = folders.Served + "/host/" + ArchivePathOf(1);
    WriteArchive(archive, LargeMembers());
    std::string bytes = FileBytes(archive);
    bytes[bytes.size() / 2] ^= 0x5A;  // inside one of the middle members
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
    TProgramSetup program(kShareSite, ShareProfile(folders.Served));
    EXPECT_EQ(program.Run({"1", folders.Source}, "stderr"), 10);
    const std::string err = program.Dir.Read("stderr");
    EXPECT_TRUE(err.find("\n" + kDamagedMemberMessage + "\n") != std::string::npos ||
                err.find("\nBad decode table in archive!\n") != std::string::npos)
        << err;
    EXPECT_EQ(StatusLines(err).back(), "Download cancelled.") << err;
    EXPECT_FALSE(fs::exists(folders.Source + "/" + kLanguageData));
}

TEST(DamagedArchiveRuns, OnSeveralThreadsATerminateEndsTheRunWithinASecond) {
    TRunFolders folders;
    WriteArchive(folders.Served + "/host/" + ArchivePathOf(1), LargeMembers());
    TProgramSetup program(kShareSite, ShareProfile(folders.Served));
    const pid_t pid = program.Start({"1", folders.Source}, "stderr");
    const fs::path data = folders.Source + "/" + kLanguageData;
    for (int attempt = 0; attempt < 200000 && !HoldsATemporary(data); ++attempt)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    // Held inside the expansion, so that the signal finds it there however fast it goes.
    ::kill(pid, SIGSTOP);
    ASSERT_TRUE(HoldsATemporary(data));
    const auto signalled = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
    EXPECT_EQ(TProgramSetup::WaitForExit(pid), 10);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(1));
    const std::string err = program.Dir.Read("stderr");
    EXPECT_EQ(StatusLines(err).back(), "Download cancelled.") << err;
    EXPECT_EQ(err.find("Bad checksum"), std::string::npos) << err;  // a cancel reports nothing
    EXPECT_FALSE(fs::exists(data));
}
